#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tds {

/// A launched child process. It shares the service's standard streams (Windows: its console), is
/// killed when the service exits (the exit hooks below), and dies with the service even when that
/// is killed outright (Linux: parent-death signal; Windows: a job object that kills its processes
/// when it closes).
/// Destroying the handle reaps the child, killing it first if it still runs.
class ChildProcess {
 public:
  /// Starts `program` with `args` in `working_directory` (both relative to the current directory)
  /// without waiting for it, and registers it with the exit hooks. Throws at once, registering
  /// nothing, when the program or the directory is missing or the launch fails otherwise.
  static ChildProcess launch(const std::filesystem::path& program,
                             const std::vector<std::string>& args,
                             const std::filesystem::path& working_directory);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  /// Kills the process without waiting for it to end; does nothing once it has ended.
  void kill();
  /// True while the process has not ended (an ended child is reaped here).
  bool running();
  /// The operating system's process id.
  int pid() const { return pid_; }

 private:
#ifdef _WIN32
  ChildProcess(int pid, void* handle) : pid_(pid), handle_(handle) {}
#else
  explicit ChildProcess(int pid) : pid_(pid) {}
#endif

  int pid_ = -1;
#ifdef _WIN32
  void* handle_ = nullptr;  // the process HANDLE
#else
  bool reaped_ = false;
#endif
};

/// Kills every child that `ChildProcess::launch` has started and that has not been reaped. Runs by
/// itself at normal exit; the service's signal handling calls it before exiting on a signal.
void kill_registered_children() noexcept;

}  // namespace tds
