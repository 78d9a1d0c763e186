#include "obs/obs_config.hpp"

#include <cctype>
#include <stdexcept>

#include "common/ini.hpp"
#include "common/json_read.hpp"
#include "common/json_text.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tds {
namespace {

namespace json = boost::json;

constexpr std::string_view INI_SECTION = "OBSWebSocket";

// config.json as a JSON object; nothing when the file is missing. Throws when it is not an object.
std::optional<json::object> read_config_json(const std::filesystem::path& path) {
  const auto text = read_file(path);
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  json::value value = read_json(*text, ec);
  if (ec || !value.is_object())
    throw std::runtime_error(path_text(path) + " is not a JSON object" +
                             (ec ? " (" + ec.message() + ")" : ""));
  return std::move(value.as_object());
}

// A missing key and a value of another type both give nothing, so the caller's value_or default
// covers both.
std::optional<bool> json_bool(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_bool()) return std::nullopt;
  return value->get_bool();
}

std::optional<std::int64_t> json_integer(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (value == nullptr || !(value->is_int64() || value->is_uint64())) return std::nullopt;
  // Throws for an unsigned value too large for int64; `obs_server_enabled_on` catches that.
  return value->to_number<std::int64_t>();
}

// As OBS reads a boolean of global.ini: "true" or "on" in any case, or a non-zero number.
bool ini_true(std::optional<std::string> text) {
  if (!text) return false;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (*text == "true" || *text == "on") return true;
  try {
    // Leading digits are enough: "1x" is true and "0" false. Text without a number, or one out of
    // range, throws and counts as false.
    return std::stoll(*text) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<ObsPassword> configured_obs_password(const std::filesystem::path& working_dir) {
  const auto json_path = working_dir / WEBSOCKET_CONFIG_JSON;
  std::optional<json::object> config;
  try {
    config = read_config_json(json_path);
  } catch (const std::exception&) {
    // Unreadable: OBS falls back to its defaults, so global.ini is the next best guess.
  }
  if (config) {
    if (json_bool(*config, "auth_required").value_or(true)) {
      const auto* password = config->if_contains("server_password");
      if (password != nullptr && password->is_string())
        return ObsPassword{
            std::string(password->get_string()),
            "read from server_password in " + WEBSOCKET_CONFIG_JSON.generic_string()};
    } else {
      return ObsPassword{
          "", "not needed: auth_required is false in " + WEBSOCKET_CONFIG_JSON.generic_string()};
    }
  }
  if (auto password = IniFile::load(working_dir / GLOBAL_INI).get(INI_SECTION, "ServerPassword"))
    return ObsPassword{std::move(*password), "read from ServerPassword of [OBSWebSocket] in " +
                                                 GLOBAL_INI.generic_string()};
  return std::nullopt;
}

// Either file is enough for a yes: a config.json that says disabled or names another port does not
// stop the look into global.ini.
bool obs_server_enabled_on(const std::filesystem::path& working_dir, int port) {
  try {
    // A missing port is an empty optional, which equals no number.
    if (const auto config = read_config_json(working_dir / WEBSOCKET_CONFIG_JSON);
        config && json_bool(*config, "server_enabled").value_or(false) &&
        json_integer(*config, "server_port") == port)
      return true;
  } catch (const std::exception&) {
  }
  const IniFile ini = IniFile::load(working_dir / GLOBAL_INI);
  // The port is compared as text, so "04455" does not match 4455.
  return ini_true(ini.get(INI_SECTION, "ServerEnabled")) &&
         ini.get(INI_SECTION, "ServerPort") == std::to_string(port);
}

std::string random_obs_password() {
  static constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t LENGTH = 32;
  std::string password;
  // Dropped bytes can leave a round short of 32 characters, so further rounds draw more.
  while (password.size() < LENGTH) {
    // 248 = 4 * 62: bytes above it are dropped, so that every character is equally likely.
    for (const unsigned char byte : secure_random_bytes(LENGTH))
      if (byte < 248 && password.size() < LENGTH) password += ALPHABET[byte % ALPHABET.size()];
  }
  return password;
}

void write_obs_server_config(const std::filesystem::path& working_dir, int port,
                             const std::string& password) {
  const auto json_path = working_dir / WEBSOCKET_CONFIG_JSON;
  json::object config = read_config_json(json_path).value_or(json::object{});
  config["first_load"] = false;
  config["server_enabled"] = true;
  config["server_port"] = port;
  config["alerts_enabled"] = false;
  config["auth_required"] = true;
  config["server_password"] = password;

  const auto ini_path = working_dir / GLOBAL_INI;
  const std::string ini = with_ini_values(read_file(ini_path).value_or(""), INI_SECTION,
                                          {{"FirstLoad", "false"},
                                           {"ServerEnabled", "true"},
                                           {"ServerPort", std::to_string(port)},
                                           {"AlertsEnabled", "false"},
                                           {"AuthRequired", "true"},
                                           {"ServerPassword", password}});
  const std::optional<std::string> json_before = read_file(json_path);
  replace_file(json_path, to_json_text(config) + "\n");
  try {
    replace_file(ini_path, ini);
  } catch (const std::exception& e) {
    const std::string cannot = "cannot write " + path_text(ini_path) + " (" + e.what() + ")";
    try {
      if (json_before)
        replace_file(json_path, *json_before);
      else
        std::filesystem::remove(json_path);
    } catch (const std::exception& restoring) {
      throw std::runtime_error(cannot + ", and " + path_text(json_path) +
                               " could not be put back as it was (" + restoring.what() +
                               "): it holds the new settings");
    }
    throw std::runtime_error(cannot + "; " + path_text(json_path) + " is as it was");
  }
}

}  // namespace tds
