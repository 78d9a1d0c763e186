#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/harness/processes.hpp"
#include "e2e/harness/work_dir.hpp"
#include "support/log_lines.hpp"

namespace tds::e2e {

/// The service binary (`program`, by default TDS_SERVER_BINARY; more than one word for a program
/// run through another, such as Wine) running in a WorkDir on `port` (a free one unless given),
/// with `--port` and `--obs-port` set and `extra_args` after them. Its standard output (which the
/// OBS stand-ins it launches share) is captured line by line; its standard error passes through.
/// Destruction kills it (SIGKILL) if it still runs.
class Service {
 public:
  explicit Service(const WorkDir& work, std::vector<std::string> extra_args = {},
                   int port = free_port(), std::vector<std::string> program = {TDS_SERVER_BINARY});
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  /// Every line printed so far.
  std::vector<std::string> lines() const;
  /// The service's own log lines so far ("Serving...", "OBS PROCESS START", "Error: ...", ...),
  /// in order, without anything else printed on the same stream.
  std::vector<std::string> log_lines() const;
  /// Waits until `line` has been printed at least `count` times.
  bool wait_for_line(std::string_view line, int count = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  /// Sends `signal` to the service.
  void signal(int signal);
  /// Waits for the service to end; its exit status (or 128 + signal), or nothing on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void read_output(int fd);

  int port_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_reading_{false};
  std::thread reader_;
};

using testing::REFUSED_LINE;

/// Whether `line` is one of the service's own log lines.
bool is_service_log_line(std::string_view line);

}  // namespace tds::e2e
