#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ini.hpp"

namespace obs_sim {

/// The obs-websocket server settings of a portable OBS. Unlike OBS's (server off, authentication
/// on), the defaults serve at once without a password.
struct ServerSettings {
  bool enabled = true;
  int port = 4455;
  bool auth_required = false;
  std::string password;
};

/// Reads ServerEnabled, ServerPort, AuthRequired and ServerPassword of [OBSWebSocket]; a missing
/// key keeps its default. A value that can't be used keeps the default too and adds a line to
/// `warnings`.
ServerSettings server_settings_from(const tds::IniFile& ini, std::vector<std::string>& warnings);

/// The same from obs-websocket's config.json: server_enabled, server_port, auth_required and
/// server_password.
ServerSettings server_settings_from(const boost::json::object& config,
                                    std::vector<std::string>& warnings);

/// Loads the settings as obs-websocket 5.5 does: values in global.ini's [OBSWebSocket] are
/// migrated (taken, written into `config_json` and removed from `global_ini`); else `config_json`
/// is read; else the defaults hold. Problems (an unreadable config.json, a file that can't be
/// written) add a line to `warnings`.
ServerSettings load_server_settings(const std::filesystem::path& config_json,
                                    const std::filesystem::path& global_ini,
                                    std::vector<std::string>& warnings);

}  // namespace obs_sim
