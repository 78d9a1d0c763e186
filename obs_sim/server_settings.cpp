/*
 * Reads the WebSocket server's settings from an INI file or a JSON object and moves them from the
 * first to the second. load_server_settings reads both files; one known key in the INI section is
 * enough to make the INI values win and to start the migration, otherwise the JSON object or the
 * defaults apply. Both overloads of server_settings_from begin with a default ServerSettings and
 * overwrite what they can use, so a bad value does not stop the loading.
 */
#include "server_settings.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <charconv>
#include <optional>

#include "common/json_text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace obs_sim {
namespace {

namespace json = boost::json;

constexpr std::string_view SECTION = "OBSWebSocket";
// One of these with a value triggers the migration, which then removes them all. FirstLoad and
// AlertsEnabled are not read for their values, but must go too, or they would trigger a migration
// again at the next load.
constexpr std::string_view INI_KEYS[] = {"FirstLoad",     "ServerEnabled", "ServerPort",
                                         "AlertsEnabled", "AuthRequired",  "ServerPassword"};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The whole text must be a number: from_chars skips no blanks, and for "4455x" `end` stops at the
// "x", short of the text's end. Empty or overflowing text is reported through `ec`.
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
    // Checked while still a long, so the cast to int cannot lose anything: "65535" is taken, "0"
    // and "65536" keep the default.
    if (port && *port > 0 && *port < 65536)
      settings.port = static_cast<int>(*port);
    else
      warnings.push_back("ServerPort=" + *text + " is not a port number, using " +
                         std::to_string(settings.port));
  }
  if (const auto password = ini.get(SECTION, "ServerPassword")) settings.password = *password;
  return settings;
}

ServerSettings server_settings_from(const json::object& config,
                                    std::vector<std::string>& warnings) {
  ServerSettings settings;
  const auto read_bool = [&](std::string_view key, bool& out) {
    if (const auto* value = config.if_contains(key)) {
      if (value->is_bool())
        out = value->get_bool();
      else
        warnings.push_back("config.json: " + std::string(key) + " is not a boolean");
    }
  };
  read_bool("server_enabled", settings.enabled);
  read_bool("auth_required", settings.auth_required);
  if (const auto* port = config.if_contains("server_port")) {
    if ((port->is_int64() || port->is_uint64()) && port->to_number<std::int64_t>() > 0 &&
        port->to_number<std::int64_t>() < 65536)
      settings.port = port->to_number<int>();
    else
      warnings.push_back("config.json: server_port is not a port number, using " +
                         std::to_string(settings.port));
  }
  if (const auto* password = config.if_contains("server_password");
      password && password->is_string())
    settings.password = std::string(password->get_string());
  return settings;
}

ServerSettings load_server_settings(const std::filesystem::path& config_json,
                                    const std::filesystem::path& global_ini,
                                    std::vector<std::string>& warnings) {
  // Stays empty both for a file that could not be read and for one without a JSON object; only the
  // latter adds a warning here.
  std::optional<json::object> config;
  if (const auto text = tds::read_file(config_json)) {
    boost::system::error_code ec;
    auto value = json::parse(*text, ec);
    if (!ec && value.is_object())
      config = std::move(value.as_object());
    else
      warnings.push_back(tds::path_text(config_json) + " is not a JSON object; using defaults");
  }

  const auto ini_text = tds::read_file(global_ini);
  // Without INI text this parses as empty, no key is found and the function returns before
  // `*ini_text` is used below.
  const tds::IniFile ini = tds::IniFile::parse(ini_text.value_or(""));
  const bool migrate = std::any_of(std::begin(INI_KEYS), std::end(INI_KEYS),
                                   [&](std::string_view key) { return ini.get(SECTION, key); });
  if (!migrate) return config ? server_settings_from(*config, warnings) : ServerSettings{};

  // Starts from the defaults, not from `config`: a key missing in the INI section ends up with its
  // default in the JSON file as well.
  const ServerSettings settings = server_settings_from(ini, warnings);
  // Copies the existing object, so its other members survive the migration.
  json::object migrated = config.value_or(json::object{});
  migrated["first_load"] = false;
  migrated["server_enabled"] = settings.enabled;
  migrated["server_port"] = settings.port;
  migrated["alerts_enabled"] = false;
  migrated["auth_required"] = settings.auth_required;
  migrated["server_password"] = settings.password;
  std::vector<tds::IniValue> removed;
  // A key paired with nullopt tells with_ini_values to drop the entry.
  for (const auto key : INI_KEYS) removed.emplace_back(std::string(key), std::nullopt);
  try {
    // The JSON file comes first: if writing it throws, the INI file keeps its values and the next
    // load can try again.
    tds::replace_file(config_json, tds::to_json_text(migrated) + "\n");
    tds::replace_file(global_ini, tds::with_ini_values(*ini_text, SECTION, removed));
  } catch (const std::exception& e) {
    warnings.push_back(std::string("cannot migrate the WebSocket settings: ") + e.what());
  }
  return settings;
}

}  // namespace obs_sim
