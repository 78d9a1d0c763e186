#pragma once

#include <string>
#include <vector>

#include "common/ini.hpp"

namespace obs_sim {

/// The obs-websocket server settings of a portable OBS (global.ini, section [OBSWebSocket]).
struct ServerSettings {
  bool enabled = true;
  int port = 4455;
  bool auth_required = false;
  std::string password;
};

/// Reads ServerEnabled, ServerPort, AuthRequired and ServerPassword; a missing key keeps its
/// default. A value that can't be used keeps the default too and adds a line to `warnings`.
ServerSettings server_settings_from(const tds::IniFile& ini, std::vector<std::string>& warnings);

}  // namespace obs_sim
