/*
 * Checks the command line and gathers the launch settings from files and environment variables.
 * The scenario is loaded whole from one source first, and the single overrides are applied to it
 * afterwards, so the environment wins over the file.
 */
#include "launch_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/paths.hpp"

namespace obs_sim {
namespace {

const std::filesystem::path GLOBAL_INI = "../../config/obs-studio/global.ini";
const std::filesystem::path WEBSOCKET_CONFIG =
    "../../config/obs-studio/plugin_config/obs-websocket/config.json";
const std::filesystem::path SCENARIO_FILE = "../../config/obs-sim/scenario.json";

}  // namespace

std::optional<std::string> check_arguments(int argc, char** argv) {
  // Element 0 is the program's own name.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "-p" && arg != "-m" && arg != "--disable-updater")
      return "unknown argument \"" + std::string(arg) +
             "\" (accepted: -p, -m, --disable-updater; or --dataset ... as the first argument)";
  }
  return std::nullopt;
}

LaunchConfig load_launch_config() {
  LaunchConfig config;
  config.server = load_server_settings(WEBSOCKET_CONFIG, GLOBAL_INI, config.warnings);

  // The first source present is used alone. If its file can't be loaded, the exception leaves this
  // function and the next source is not tried.
  if (const auto path = tds::environment_variable("OBS_SIM_SCENARIO")) {
    config.scenario = load_scenario(tds::path_from_text(*path));
    config.scenario_source = *path;
  } else if (std::filesystem::exists(SCENARIO_FILE)) {
    config.scenario = load_scenario(SCENARIO_FILE);
    config.scenario_source = SCENARIO_FILE.string();
  } else {
    config.scenario = default_scenario();
    config.scenario_source = "built-in";
  }

  if (const auto delay = tds::environment_variable("OBS_SIM_STARTUP_DELAY")) {
    char* end = nullptr;
    const double seconds = std::strtod(delay->c_str(), &end);
    // strtod stops at the first character it can't use: "1.5" leaves end at the terminator, while
    // "1.5s" leaves it at the 's' and is refused, as is "-1".
    if (*end != '\0' || seconds < 0)
      throw std::runtime_error("OBS_SIM_STARTUP_DELAY=" + *delay + " is not a number of seconds");
    config.scenario.startup_delay = seconds;
  }
  // Replaces a log path set in the scenario file; without the variable that path stands.
  if (const auto path = tds::environment_variable("OBS_SIM_TRUTH_LOG"))
    config.scenario.truth_log = *path;
  if (const auto path = tds::environment_variable("OBS_SIM_REQUEST_LOG"))
    config.scenario.request_log = *path;
  return config;
}

}  // namespace obs_sim
