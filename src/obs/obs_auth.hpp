#pragma once

#include <string>
#include <string_view>

namespace tds {

/// The obs-websocket authentication string for a Hello's `salt` and `challenge`:
/// base64(sha256(base64(sha256(password + salt)) + challenge)).
std::string obs_authentication(std::string_view password, std::string_view salt,
                               std::string_view challenge);

}  // namespace tds
