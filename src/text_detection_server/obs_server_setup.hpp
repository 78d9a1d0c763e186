#pragma once

#include <filesystem>

#include "obs/obs_endpoint.hpp"
#include "text_detection_server/settings.hpp"

namespace tds {

/// Before any OBS starts: where neither config.json nor global.ini of the portable OBS below
/// `working_dir` enables its WebSocket server on `settings.obs.port`, enables it there with
/// authentication and the password given (--obs-password, OBS_PASSWORD) or else a new random one.
/// Returns the password OBS then expects. Logs one line for what it prepared (or why it could
/// not), and one that names the password's source, never the password.
ObsPassword prepare_obs_server(const Settings& settings, const std::filesystem::path& working_dir);

}  // namespace tds
