#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/processes.hpp"
#include "support/work_dir.hpp"

namespace tds::testing {

/// How to lay out and start one obs-sim.
struct SimOptions {
  std::optional<std::string> password{};  ///< authentication required when set
  /// Written to obs/config/obs-sim/scenario.json. "startup_delay" defaults to 0, "truth_log" and
  /// "request_log" to the work directory's logs, "inputs" to the two window-list inputs.
  boost::json::object scenario{};
  bool write_scenario = true;
  std::vector<std::string> args{"-p", "-m", "--disable-updater"};
  std::optional<int> port{};               ///< a free port when absent
  std::vector<std::string> environment{};  ///< extra "NAME=value" entries
};

/// obs-sim started on its own like a portable OBS: WORK/obs/bin/64bit/obs64.exe run in
/// WORK/obs/bin/64bit with WORK/obs/config/obs-studio/global.ini, in a fresh WorkDir. Killed, and
/// WORK removed, on destruction.
class SimProcess {
 public:
  explicit SimProcess(SimOptions options = {});

  int port() const { return work_.obs_port(); }
  pid_t pid() const { return process_->pid(); }
  const std::filesystem::path& work() const { return work_.path(); }

  /// Waits until the port accepts connections (fails the test after a generous time-out).
  void wait_listening();
  /// The exit code once the process has ended, or nullopt if it still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    return process_->wait_exit(timeout);
  }
  bool running() { return process_->running(); }
  std::string error_output() const;

  std::vector<boost::json::object> truth_log() const { return read_json_lines(work_.truth_log()); }
  std::vector<boost::json::object> request_log() const { return work_.requests(); }

 private:
  WorkDir work_;
  std::optional<Process> process_;
};

}  // namespace tds::testing
