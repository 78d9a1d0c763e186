/*
 * Builds a temporary directory laid out as the service expects, with OBS, its configuration and
 * optionally the model inside. The port and password chosen here go into global.ini, and
 * environment() names the log files for the processes started there. The destructor removes the
 * whole tree, so anything a test wants from it must be read before.
 */
#include "e2e/harness/work_dir.hpp"

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "e2e/harness/processes.hpp"

namespace tds::e2e {

namespace fs = std::filesystem;

WorkDir::WorkDir(std::string_view scenario, WorkDirOptions options)
    : obs_port_(free_port()),
      obs_password_("e2e-pass-" + std::to_string(std::random_device{}())),
      startup_delay_(options.startup_delay) {
  // mkdtemp writes the unique name over the six X's in place, hence a modifiable string.
  std::string pattern = (fs::temp_directory_path() / (options.name_prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern);

  fs::create_directories(path_ / "obs/bin/64bit");
  fs::create_directories(path_ / "obs/config/obs-sim");
  fs::create_symlink(options.obs_binary, path_ / "obs/bin/64bit/obs64.exe");
  if (options.with_model) fs::create_symlink(TDS_MODEL_FILE, path_ / "tarnuv5n.onnx");

  if (options.obs_websocket_config) {
    fs::create_directories(path_ / "obs/config/obs-studio");
    std::ofstream ini(path_ / "obs/config/obs-studio/global.ini");
    ini << "[OBSWebSocket]\nServerEnabled=true\nServerPort=" << obs_port_
        << "\nAuthRequired=true\nServerPassword=" << obs_password_ << "\n";
  }
  if (!scenario.empty()) write_scenario(scenario);
}

WorkDir::~WorkDir() {
  std::error_code ec;
  // Links are removed without touching their targets, and the error code keeps a failure from
  // throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void WorkDir::write_scenario(std::string_view json) const {
  // Opening truncates the file, so a second call replaces the scenario.
  std::ofstream(path_ / "obs/config/obs-sim/scenario.json", std::ios::binary) << json;
}

std::map<std::string, std::string> WorkDir::environment() const {
  std::map<std::string, std::string> env{{"OBS_SIM_TRUTH_LOG", truth_log().string()},
                                         {"OBS_SIM_REQUEST_LOG", request_log().string()}};
  if (startup_delay_) {
    std::ostringstream delay;
    delay << *startup_delay_;
    env["OBS_SIM_STARTUP_DELAY"] = delay.str();
  }
  return env;
}

}  // namespace tds::e2e
