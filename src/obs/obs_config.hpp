#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "obs/obs_endpoint.hpp"

namespace tds {

/// The portable OBS's configuration folder below the service's working directory.
inline const std::filesystem::path OBS_CONFIG_DIR = "obs/config/obs-studio";
/// Where obs-websocket 5.5 and later (OBS 31 and later) keep the server's settings.
inline const std::filesystem::path WEBSOCKET_CONFIG_JSON =
    OBS_CONFIG_DIR / "plugin_config/obs-websocket/config.json";
/// Where obs-websocket 5.0 to 5.4 (OBS 28 to 30) keep them, in the section [OBSWebSocket].
inline const std::filesystem::path GLOBAL_INI = OBS_CONFIG_DIR / "global.ini";

/// The WebSocket password that the OBS below `working_dir` expects: from config.json
/// ("server_password" when "auth_required" is true; empty when it is false), else from
/// ServerPassword of [OBSWebSocket] in global.ini; nothing when neither file says.
std::optional<ObsPassword> configured_obs_password(const std::filesystem::path& working_dir);

/// True when config.json or global.ini below `working_dir` enables OBS's WebSocket server on
/// `port`.
bool obs_server_enabled_on(const std::filesystem::path& working_dir, int port);

/// A password of 32 letters and digits from the operating system's secure random source.
std::string random_obs_password();

/// Enables OBS's WebSocket server on `port` with authentication and `password` in both config.json
/// and global.ini below `working_dir`, alerts off and the first-load setup done; other content of
/// the files stays. Each file is replaced whole, both or neither: when global.ini can't be written,
/// config.json is put back as it was. Throws when a file can't be read as its kind (config.json
/// that is not a JSON object) or written, saying what each file holds then.
void write_obs_server_config(const std::filesystem::path& working_dir, int port,
                             const std::string& password);

}  // namespace tds
