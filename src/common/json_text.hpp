#pragma once

#include <boost/json/value.hpp>
#include <string>

namespace tds {

/// The program's one JSON writer. Writes `value` on one line with ", " and ": " between
/// members and elements, members in insertion order, and strings in ASCII only: \" \\ \b \f
/// \n \r \t, \u00xx (lower-case hex) for every other character outside U+0020..U+007E, and
/// surrogate pairs above U+FFFF. "/" stays as it is. Bytes that are not UTF-8 become U+FFFD.
std::string to_json_text(const boost::json::value& value);

/// Appends `text` as a JSON string literal (quotes included) by the rules above.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tds
