#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tds {

/// The base64 payload of a data URL: the text between its first comma and the next comma or the
/// end. Throws std::invalid_argument when there is no comma.
std::string_view data_url_payload(std::string_view url);

/// The bytes of a data URL's payload. Throws when there is no comma, the base64 does not come out
/// in whole groups of four, or nothing is left to decode.
std::vector<std::uint8_t> data_url_bytes(std::string_view url);

}  // namespace tds
