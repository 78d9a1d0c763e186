#include "server_settings.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace obs_sim {
namespace {

constexpr std::string_view SECTION = "OBSWebSocket";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::optional<long> to_integer(std::string_view text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// As OBS reads booleans: true/on/yes, or a non-zero number.
void read_bool(const tds::IniFile& ini, std::string_view key, bool& out,
               std::vector<std::string>& warnings) {
  const auto text = ini.get(SECTION, key);
  if (!text) return;
  const std::string value = lower(*text);
  if (value == "true" || value == "on" || value == "yes") {
    out = true;
  } else if (value == "false" || value == "off" || value == "no") {
    out = false;
  } else if (const auto number = to_integer(value)) {
    out = *number != 0;
  } else {
    warnings.push_back(std::string(key) + "=" + *text + " is not a boolean");
  }
}

}  // namespace

ServerSettings server_settings_from(const tds::IniFile& ini, std::vector<std::string>& warnings) {
  ServerSettings settings;
  read_bool(ini, "ServerEnabled", settings.enabled, warnings);
  read_bool(ini, "AuthRequired", settings.auth_required, warnings);
  if (const auto text = ini.get(SECTION, "ServerPort")) {
    const auto port = to_integer(*text);
    if (port && *port > 0 && *port < 65536)
      settings.port = static_cast<int>(*port);
    else
      warnings.push_back("ServerPort=" + *text + " is not a port number, using " +
                         std::to_string(settings.port));
  }
  if (const auto password = ini.get(SECTION, "ServerPassword")) settings.password = *password;
  return settings;
}

}  // namespace obs_sim
