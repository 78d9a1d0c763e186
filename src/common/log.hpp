#pragma once

#include <string_view>

namespace tds {

/// Writes one plain log line to standard output and flushes it at once.
void log_line(std::string_view line);

}  // namespace tds
