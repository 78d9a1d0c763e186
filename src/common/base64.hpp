#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tds {

/// Standard base64 (RFC 4648) with the closing "=" characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

/// Decodes standard base64, skipping characters outside the alphabet and stopping at complete
/// "=" padding. Throws std::invalid_argument when the characters do not come out in whole groups
/// of four (padding included) or when nothing is left to decode.
std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace tds
