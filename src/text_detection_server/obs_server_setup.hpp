#pragma once

#include <filesystem>

#include "text_detection_server/settings.hpp"

namespace tds {

/// Before any OBS starts: where neither config.json nor global.ini of the portable OBS below
/// `working_dir` enables its WebSocket server on `settings.obs_port`, enables it there with
/// authentication and the password given (--obs-password, OBS_PASSWORD) or else a new random one,
/// which `settings` then holds. Logs one line for what it prepared (or why it could not), and one
/// that names the password's source, never the password.
void prepare_obs_server(Settings& settings, const std::filesystem::path& working_dir);

}  // namespace tds
