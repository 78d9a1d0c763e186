#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/log_lines.hpp"
#include "support/processes.hpp"
#include "support/work_dir.hpp"

namespace tds::testing {

/// The service binary (`program`, by default TDS_SERVER_BINARY; more than one word for a program
/// run through another, such as Wine) running in a WorkDir on `port` (a free one unless given),
/// with `--port` and `--obs-port` set and `extra_args` after them, and the WorkDir's environment
/// less OBS_PASSWORD (global.ini is the password's source unless a test passes --obs-password).
/// Its standard output (which the OBS stand-ins it launches share) is captured line by line; its
/// standard error passes through. Destruction kills it (SIGKILL) if it still runs.
class Service {
 public:
  explicit Service(const WorkDir& work, std::vector<std::string> extra_args = {},
                   int port = free_port(), std::vector<std::string> program = {TDS_SERVER_BINARY});

  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }

  /// Every line printed so far.
  std::vector<std::string> lines() const { return process_.lines(); }
  /// The service's own log lines so far ("Serving...", "OBS PROCESS START", "Error: ...", ...),
  /// in order, without anything else printed on the same stream.
  std::vector<std::string> log_lines() const;
  /// Waits until `line` has been printed at least `count` times.
  bool wait_for_line(std::string_view line, int count = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    return process_.wait_for_line(line, count, timeout);
  }

  /// Sends `signal` to the service.
  void signal(int signal) { process_.signal(signal); }
  /// Waits for the service to end; its exit status (or 128 + signal), or nothing on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return process_.wait_exit(timeout);
  }

 private:
  int port_;
  Process process_;
};

/// Whether `line` is one of the service's own log lines.
bool is_service_log_line(std::string_view line);

}  // namespace tds::testing
