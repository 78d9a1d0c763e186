#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "server_settings.hpp"

namespace obs_sim {

/// Everything a launch reads: the WebSocket settings and the scenario.
struct LaunchConfig {
  ServerSettings server;
  Scenario scenario;
  std::string scenario_source;        ///< the file read, or "built-in"
  std::vector<std::string> warnings;  ///< settings that could not be used
};

/// Checks the command line as a portable OBS is started: "-p", "-m" and "--disable-updater",
/// each optional, in any order. Returns the complaint about any other argument.
std::optional<std::string> check_arguments(int argc, char** argv);

/// Reads the WebSocket settings (`load_server_settings` with ../../config/obs-studio/
/// plugin_config/obs-websocket/config.json and ../../config/obs-studio/global.ini) and the scenario
/// (the file named by OBS_SIM_SCENARIO, else ../../config/obs-sim/scenario.json, else the built-in
/// one), then applies OBS_SIM_STARTUP_DELAY, OBS_SIM_TRUTH_LOG and OBS_SIM_REQUEST_LOG. Paths are
/// relative to the working directory. Throws std::runtime_error for a scenario that can't be used.
LaunchConfig load_launch_config();

}  // namespace obs_sim
