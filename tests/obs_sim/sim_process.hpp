#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/free_port.hpp"

namespace obs_sim_test {

/// How to lay out and start one obs-sim.
struct SimOptions {
  std::optional<std::string> password{};  ///< authentication required when set
  /// Written to obs/config/obs-sim/scenario.json. "startup_delay" defaults to 0, "truth_log" and
  /// "request_log" to files in the work directory, "inputs" to the two window-list inputs.
  boost::json::object scenario{};
  bool write_scenario = true;
  std::vector<std::string> args{"-p", "-m", "--disable-updater"};
  std::optional<int> port{};               ///< a free port when absent
  std::vector<std::string> environment{};  ///< extra "NAME=value" entries
};

/// obs-sim started like a portable OBS: WORK/obs/bin/64bit/obs64.exe (a link to the built
/// binary) run in WORK/obs/bin/64bit with WORK/obs/config/obs-studio/global.ini, in a fresh
/// temporary WORK. Killed, and WORK removed, on destruction.
class SimProcess {
 public:
  explicit SimProcess(SimOptions options = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& work() const { return work_; }

  /// Waits until the port accepts connections (fails the test after a generous time-out).
  void wait_listening();
  /// The exit code once the process has ended, or nullopt if it still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  std::string error_output() const;

  std::vector<boost::json::object> truth_log() const;
  std::vector<boost::json::object> request_log() const;

 private:
  struct Child;

  std::filesystem::path work_;
  int port_ = 0;
  std::unique_ptr<Child> child_;
};

using tds::testing::free_port;

/// Reads a JSON-lines file; a missing file gives no lines.
std::vector<boost::json::object> read_json_lines(const std::filesystem::path& path);

}  // namespace obs_sim_test
