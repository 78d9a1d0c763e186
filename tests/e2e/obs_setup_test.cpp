// A portable OBS unpacked with no configuration: the service enables OBS's WebSocket server before
// OBS starts, creates the scene and window-list inputs after connecting, and a later run changes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ini.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;
namespace json = boost::json;

const fs::path CONFIG_JSON = "obs/config/obs-studio/plugin_config/obs-websocket/config.json";
const fs::path GLOBAL_INI = "obs/config/obs-studio/global.ini";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool has_line_starting(const Lines& lines, std::string_view start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.starts_with(start); });
}

// A client that gets "started" and the window list of `window`.
void expect_window_list(const Service& service, const SimWindow& window) {
  WsClient client(service.port());
  ASSERT_EQ(client.receive(std::chrono::seconds(60)), STARTED);
  const auto update = client.receive_until(is_message("event", "windows_updated"));
  EXPECT_EQ(update.at("data").at("windows"), json::array{json::string(window.identifier())});
}

TEST(ObsSetupTest, FirstRunPreparesAnEmptyConfigurationAndTheNextChangesNothing) {
  const SimWindow window("Notes");
  WorkDirOptions options;
  options.obs_websocket_config = false;
  // No scene either: OBS's default scene has another name in other languages.
  WorkDir work(scenario_json({window}, {{"scenes", json::array{"Szene"}}}), options);

  std::string password;
  {
    Service service(work);
    ASSERT_TRUE(service.wait_for_line("Serving..."));
    // Prepared before any OBS starts.
    const json::object config = json::parse(file_text(work.path() / CONFIG_JSON)).as_object();
    EXPECT_EQ(config.at("server_enabled"), true);
    EXPECT_EQ(config.at("server_port"), work.obs_port());
    EXPECT_EQ(config.at("auth_required"), true);
    EXPECT_EQ(config.at("first_load"), false);
    EXPECT_EQ(config.at("alerts_enabled"), false);
    password = config.at("server_password").as_string();
    EXPECT_GE(password.size(), 24u);
    const auto ini = tds::IniFile::load(work.path() / GLOBAL_INI);
    EXPECT_EQ(ini.get("OBSWebSocket", "ServerEnabled"), "true");
    EXPECT_EQ(ini.get("OBSWebSocket", "ServerPort"), std::to_string(work.obs_port()));
    EXPECT_EQ(ini.get("OBSWebSocket", "AuthRequired"), "true");
    EXPECT_EQ(ini.get("OBSWebSocket", "ServerPassword"), password);

    // The stand-in takes the prepared settings and authenticates with the written password; the
    // scene and inputs it lacks are created before "started", and the window list arrives.
    expect_window_list(service, window);
    // The log reaches the test through a pipe and may trail the window list.
    EXPECT_TRUE(service.wait_for_line(
        R"(Prepared OBS for the window lists: created the scene "Scene", the input )"
        R"("window_getter_10" (window_capture) and the input "window_getter_game" (game_capture) )"
        R"((inputs in "Scene", scene items disabled))"))
        << testing::PrintToString(service.lines());
    const Lines lines = service.lines();
    EXPECT_TRUE(has_line_starting(
        lines, "Prepared OBS's WebSocket server in " + CONFIG_JSON.string() + " and " +
                   GLOBAL_INI.string() + ": enabled on port " + std::to_string(work.obs_port()) +
                   " with authentication and a new random password"))
        << testing::PrintToString(lines);
    EXPECT_TRUE(has_line_starting(lines, "OBS password: written by this service into"));
    for (const auto& line : lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
  }

  // What the first run left (OBS, like OBS 31, moved the global.ini values into config.json).
  const std::string json_before = file_text(work.path() / CONFIG_JSON);
  const std::string ini_before = file_text(work.path() / GLOBAL_INI);
  {
    Service service(work);
    ASSERT_TRUE(service.wait_for_line("Serving..."));
    expect_window_list(service, window);
    const Lines lines = service.lines();
    EXPECT_FALSE(has_line_starting(lines, "Prepared OBS's WebSocket server"));
    EXPECT_TRUE(has_line_starting(
        lines, "OBS password: read from server_password in " + CONFIG_JSON.string()));
  }
  EXPECT_EQ(file_text(work.path() / CONFIG_JSON), json_before);
  EXPECT_EQ(file_text(work.path() / GLOBAL_INI), ini_before);
  EXPECT_EQ(json::parse(json_before).at("server_password").as_string(), password);
}

// global.ini can't be written (a folder stands in its place): neither file is prepared, the log
// says so, and the client's connection says why OBS can't be reached.
TEST(ObsSetupTest, FirstRunWithAnUnusableGlobalIniPreparesNeitherFile) {
  WorkDirOptions options;
  options.obs_websocket_config = false;
  WorkDir work(scenario_json({SimWindow("Notes")}), options);
  fs::create_directories(work.path() / GLOBAL_INI);
  Service service(work);
  ASSERT_TRUE(service.wait_for_line("Serving..."));
  EXPECT_FALSE(fs::exists(work.path() / CONFIG_JSON));
  const Lines lines = service.lines();
  const std::string prefix = "Could not prepare OBS's WebSocket server in " + CONFIG_JSON.string() +
                             " and " + GLOBAL_INI.string() + ": cannot write " +
                             (work.path() / GLOBAL_INI).string() + " (";
  const std::string suffix = "; " + (work.path() / CONFIG_JSON).string() +
                             " is as it was; enable it by hand (README-windows.txt)";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with(prefix) && line.ends_with(suffix);
  })) << testing::PrintToString(lines);

  // The OBS stand-in, left with its defaults, serves another port.
  WsClient client(service.port());
  EXPECT_TRUE(service.wait_for_line("OBS client creation failed: cannot reach OBS at 127.0.0.1:" +
                                    std::to_string(work.obs_port()) + " (Connection refused)"))
      << testing::PrintToString(service.lines());
  EXPECT_EQ(client.receive(std::chrono::milliseconds(0)), std::nullopt);
}

}  // namespace
