/*
 * Lays out the directory tree that a service or obs-sim runs in, and reads back the logs written
 * there. The OBS port and password are fixed at construction, so that the configuration file and
 * the callers' command lines agree. The log paths and the startup delay travel as environment
 * variables, which a child process gets through environment() and in-process code through
 * EnteredWorkDir.
 */
#include "support/work_dir.hpp"

#include <stdlib.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/free_port.hpp"

namespace tds::testing {

namespace fs = std::filesystem;

std::string random_obs_password() {
  return "e2e-pass-" + std::to_string(std::random_device{}());
}

WorkDir::WorkDir(std::string_view scenario, WorkDirOptions options)
    : dir_(options.name_prefix),
      obs_port_(options.obs_port.value_or(free_port())),
      obs_password_(options.obs_password.value_or("")),
      startup_delay_(options.startup_delay) {
  fs::create_directories(obs_bin());
  fs::create_directories(path() / "obs/config/obs-sim");
  if (!options.obs_binary.empty()) fs::create_symlink(options.obs_binary, obs_bin() / "obs64.exe");
  if (options.with_model) fs::create_symlink(TDS_MODEL_FILE, path() / "tarnuv5n.onnx");

  if (options.obs_websocket_config) {
    fs::create_directories(path() / "obs/config/obs-studio");
    std::ofstream ini(path() / "obs/config/obs-studio/global.ini");
    ini << "[OBSWebSocket]\nServerEnabled=true\nServerPort=" << obs_port_
        << "\nAuthRequired=" << (options.obs_password ? "true" : "false")
        << "\nServerPassword=" << obs_password_ << "\n";
  }
  if (!scenario.empty()) write_scenario(scenario);
}

void WorkDir::write_scenario(std::string_view json) const {
  // The temporary stream is closed at the end of this statement, so a process started afterwards
  // finds the whole file.
  std::ofstream(path() / "obs/config/obs-sim/scenario.json", std::ios::binary) << json;
}

std::map<std::string, std::string> WorkDir::environment() const {
  std::map<std::string, std::string> env{{"OBS_SIM_TRUTH_LOG", truth_log().string()},
                                         {"OBS_SIM_REQUEST_LOG", request_log().string()}};
  if (startup_delay_) {
    std::ostringstream delay;
    // A stream writes 0.5 as "0.5", where std::to_string would give "0.500000".
    delay << *startup_delay_;
    env["OBS_SIM_STARTUP_DELAY"] = delay.str();
  }
  return env;
}

std::vector<boost::json::object> WorkDir::requests() const {
  return read_json_lines(request_log());
}

// On time-out it returns what there is, so callers must check the size. It may also return more
// than `count`.
std::vector<boost::json::object> WorkDir::requests_when(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto result = requests();
  while (result.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result = requests();
  }
  return result;
}

// Changes the environment and current directory of the whole process, so nested instances must end
// in reverse order and other threads must not depend on either meanwhile.
EnteredWorkDir::EnteredWorkDir(const WorkDir& work) : previous_dir_(fs::current_path()) {
  for (const auto& [name, value] : work.environment()) {
    const char* previous = ::getenv(name.c_str());
    // Keeps an unset variable apart from an empty one, so that the destructor can unset it again.
    previous_env_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  fs::current_path(work.path());
}

EnteredWorkDir::~EnteredWorkDir() {
  for (const auto& [name, value] : previous_env_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::error_code ignored;
  fs::current_path(previous_dir_, ignored);
}

std::vector<boost::json::object> read_json_lines(const fs::path& path) {
  std::vector<boost::json::object> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // The writer may be in the middle of a record. Of one full line followed by half a line, only
    // the first is parsed; a later call reads the other once it is complete.
    if (in.eof()) break;  // no line end yet
    if (!line.empty()) lines.push_back(boost::json::parse(line).as_object());
  }
  return lines;
}

}  // namespace tds::testing
