#pragma once

#include <string>
#include <string_view>

namespace obs_sim {

/// Base64 of `count` bytes from the system's secure random source: a salt or a challenge.
std::string random_base64(std::size_t count = 32);

/// The authentication string that obs-websocket expects in Identify:
/// base64(sha256(base64(sha256(password + salt)) + challenge)). Written apart from the service's
/// obs_authentication so that a fault in either one fails the identification between them.
std::string authentication_string(std::string_view password, std::string_view salt,
                                  std::string_view challenge);

}  // namespace obs_sim
