#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace tds::testing {

/// A password for a test's obs-websocket server, different each time.
std::string random_obs_password();

/// How to lay out a test working directory.
struct WorkDirOptions {
  /// OBS_SIM_STARTUP_DELAY for the stand-in, in seconds; unset when absent (the scenario's
  /// "startup_delay" then applies).
  std::optional<double> startup_delay = 0.0;
  /// Links tarnuv5n.onnx to the trained model (TDS_MODEL_FILE).
  bool with_model = false;
  /// What obs/bin/64bit/obs64.exe links to; no obs64.exe when empty.
  std::filesystem::path obs_binary = TDS_OBS_SIM_BINARY;
  /// Start of the directory's name below the temporary directory.
  std::string name_prefix = "tds-e2e-";
  /// Writes global.ini; false leaves OBS's configuration empty, as after unpacking OBS.
  bool obs_websocket_config = true;
  /// obs-websocket's password in global.ini; none asked for (AuthRequired=false) when absent.
  std::optional<std::string> obs_password = random_obs_password();
  /// obs-websocket's port in global.ini; a free one when absent.
  std::optional<int> obs_port{};
};

/// A temporary working directory laid out like a portable OBS install:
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

  const std::filesystem::path& path() const { return dir_.path(); }
  /// Where OBS runs: obs/bin/64bit.
  std::filesystem::path obs_bin() const { return path() / "obs/bin/64bit"; }
  int obs_port() const { return obs_port_; }
  /// The obs-websocket password; empty when none is asked for.
  const std::string& obs_password() const { return obs_password_; }
  std::filesystem::path truth_log() const { return path() / "obs-sim-truth.jsonl"; }
  std::filesystem::path request_log() const { return path() / "obs-sim-requests.jsonl"; }

  void write_scenario(std::string_view json) const;
  /// Environment variables the service (and so the stand-in it launches) runs with: the
  /// stand-in's logs in this directory and its startup delay.
  std::map<std::string, std::string> environment() const;

  /// The requests the stand-in has logged so far, each {"requestType", "requestData", "code", ...}.
  std::vector<boost::json::object> requests() const;
  /// Waits (60 s at most) until the stand-in has logged `count` requests, and returns them.
  std::vector<boost::json::object> requests_when(std::size_t count) const;

 private:
  TempDir dir_;
  int obs_port_;
  std::string obs_password_;
  std::optional<double> startup_delay_;
};

/// For code under test that runs in this process: makes `work` the current directory and sets
/// its environment() here, until destroyed.
class EnteredWorkDir {
 public:
  explicit EnteredWorkDir(const WorkDir& work);
  EnteredWorkDir(const EnteredWorkDir&) = delete;
  EnteredWorkDir& operator=(const EnteredWorkDir&) = delete;
  ~EnteredWorkDir();

 private:
  std::filesystem::path previous_dir_;
  std::map<std::string, std::optional<std::string>> previous_env_;
};

/// The objects of a JSON-lines file, such as the stand-in's logs; a missing file gives none. A
/// last line without its line end is one still being written, and is left out.
std::vector<boost::json::object> read_json_lines(const std::filesystem::path& path);

}  // namespace tds::testing
