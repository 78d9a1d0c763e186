#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/free_port.hpp"

namespace tds::testing {

/// How to start a Process.
struct ProcessOptions {
  /// The program's path, then its arguments.
  std::vector<std::string> argv{};
  /// Its working directory; ours when empty.
  std::filesystem::path dir{};
  /// Added to (or replacing entries of) our environment.
  std::map<std::string, std::string> environment{};
  /// Left out of the environment it inherits.
  std::vector<std::string> unset_environment{};
  /// Where its standard error goes; ours when empty.
  std::filesystem::path stderr_file{};
};

/// A program started with fork and execve, its standard input /dev/null and its standard output
/// (which the processes it starts share) captured line by line. It never outlives the test's
/// process; destruction kills it (SIGKILL) if it still runs.
class Process {
 public:
  explicit Process(ProcessOptions options);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }

  /// Every line printed so far.
  std::vector<std::string> lines() const;
  /// Waits until `line` has been printed at least `count` times.
  bool wait_for_line(std::string_view line, int count = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  void signal(int signal);
  bool running();
  /// Waits for the process to end; its exit status (or 128 + signal), or nothing on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void read_output(int fd);
  bool reap(int options);

  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_reading_{false};
  std::thread reader_;
};

/// Process ids of the live (not zombie) processes whose working directory is `dir`: for a test
/// working directory WORK, `obs_processes(WORK)` finds the OBS stand-ins launched there.
std::vector<int> processes_in(const std::filesystem::path& dir);
std::vector<int> obs_processes(const std::filesystem::path& work);

/// Polls `condition` every 20 ms until it holds or `timeout` has passed; returns its last value.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tds::testing
