#pragma once

#include <string_view>

namespace tds {

/// Writes one plain log line to standard output and flushes it at once.
void log_line(std::string_view line);

/// Turns the debug lines on or off for the whole process (off at start).
void set_debug_log(bool on);
bool debug_log_enabled();
/// Writes "debug: " and `line` like `log_line`, only while debug lines are on.
void log_debug(std::string_view line);

}  // namespace tds
