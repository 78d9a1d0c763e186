#pragma once

#include <sys/types.h>

#include <array>
#include <optional>

namespace tds::bench {

/// CPU time (user + system) that process `pid` has used so far, in seconds; nothing when the
/// process is gone.
std::optional<double> process_cpu_seconds(pid_t pid);

/// The same to the nanosecond, summed over the process's live threads (their scheduler
/// statistics); threads that have ended are missing from it.
std::optional<double> process_cpu_seconds_fine(pid_t pid);

/// Resident set size of process `pid` in bytes; nothing when the process is gone.
std::optional<double> process_rss_bytes(pid_t pid);

/// The machine's load averages over 1, 5 and 15 minutes: the figures are only as good as the
/// machine was quiet.
std::array<double, 3> load_average();

}  // namespace tds::bench
