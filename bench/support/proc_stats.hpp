#pragma once

#include <sys/types.h>

#include <optional>

namespace tds::bench {

/// CPU time (user + system) that process `pid` has used so far, in seconds; nothing when the
/// process is gone.
std::optional<double> process_cpu_seconds(pid_t pid);

/// Resident set size of process `pid` in bytes; nothing when the process is gone.
std::optional<double> process_rss_bytes(pid_t pid);

}  // namespace tds::bench
