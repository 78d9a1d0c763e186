#pragma once

#include <string>
#include <string_view>

namespace tds {

/// Where the portable OBS's WebSocket server listens unless told otherwise.
inline constexpr std::string_view OBS_HOST = "127.0.0.1";
inline constexpr int OBS_PORT = 1786;

/// OBS's WebSocket password, and where it came from in words for the log (the password itself is
/// never logged).
struct ObsPassword {
  std::string text;
  std::string source = "not set: no --obs-password, OBS_PASSWORD, config.json or global.ini entry";
};

/// Where a connection's OBS listens, and its password.
struct ObsEndpoint {
  std::string host{OBS_HOST};
  int port = OBS_PORT;
  ObsPassword password;
};

}  // namespace tds
