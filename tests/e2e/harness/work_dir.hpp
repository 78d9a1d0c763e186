#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tds::e2e {

/// How to lay out a test working directory.
struct WorkDirOptions {
  /// OBS_SIM_STARTUP_DELAY for the stand-in, in seconds; unset when absent (the scenario's
  /// "startup_delay" then applies).
  std::optional<double> startup_delay = 0.0;
  /// Links tarnuv5n.onnx to the trained model (TDS_MODEL_FILE).
  bool with_model = false;
  /// What obs/bin/64bit/obs64.exe links to.
  std::filesystem::path obs_binary = TDS_OBS_SIM_BINARY;
  /// Start of the directory's name below the temporary directory.
  std::string name_prefix = "tds-e2e-";
  /// Writes global.ini; false leaves OBS's configuration empty, as after unpacking OBS.
  bool obs_websocket_config = true;
};

/// A temporary working directory for the service, laid out like a portable OBS install:
///   obs/bin/64bit/obs64.exe              -> the OBS stand-in (TDS_OBS_SIM_BINARY by default)
///   obs/config/obs-studio/global.ini     [OBSWebSocket] on a free port with a password (unless
///                                        the options leave OBS's configuration empty)
///   obs/config/obs-sim/scenario.json     the test's scenario
///   obs-sim-truth.jsonl, obs-sim-requests.jsonl   the stand-in's logs (see obs_sim/README.md)
///   tarnuv5n.onnx                        -> the model, when asked for
/// Removed with everything in it on destruction.
class WorkDir {
 public:
  /// `scenario` (JSON) goes to obs/config/obs-sim/scenario.json; none is written if empty.
  explicit WorkDir(std::string_view scenario = {}, WorkDirOptions options = {});
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir();

  const std::filesystem::path& path() const { return path_; }
  int obs_port() const { return obs_port_; }
  const std::string& obs_password() const { return obs_password_; }
  std::filesystem::path truth_log() const { return path_ / "obs-sim-truth.jsonl"; }
  std::filesystem::path request_log() const { return path_ / "obs-sim-requests.jsonl"; }

  void write_scenario(std::string_view json) const;
  /// Environment variables the service (and so the stand-in it launches) runs with.
  std::map<std::string, std::string> environment() const;

 private:
  std::filesystem::path path_;
  int obs_port_;
  std::string obs_password_;
  std::optional<double> startup_delay_;
};

}  // namespace tds::e2e
