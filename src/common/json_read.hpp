#pragma once

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <string_view>

namespace tds {

/// How deep arrays and objects may nest in JSON that the program reads: far beyond what any
/// client, OBS or configuration file writes, and still a bound on the reader's work.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

/// The program's one JSON reader: parses `text` as one JSON value, nested at most MAX_JSON_DEPTH
/// deep; sets `ec` (and gives null) when it is not.
boost::json::value read_json(std::string_view text, boost::system::error_code& ec);

}  // namespace tds
