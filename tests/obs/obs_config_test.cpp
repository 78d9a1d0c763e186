// The portable OBS's WebSocket settings: whether they enable the server, and enabling it.
#include "obs/obs_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/ini.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class ObsConfigTest : public ::testing::Test {
 protected:
  void write(const fs::path& relative, const std::string& text) {
    // ofstream creates no directories, so the parents have to exist first.
    fs::create_directories((dir_ / relative).parent_path());
    // Binary mode keeps "\n" and "\r\n" as given on Windows too. The temporary stream closes at
    // the end of the statement, so the text is in the file before the code under test reads it.
    std::ofstream(dir_ / relative, std::ios::binary) << text;
  }
  // Returns the exact bytes, line ends included; a missing file reads as an empty string.
  std::string read(const fs::path& relative) {
    std::ifstream in(dir_ / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  tds::testing::TempDir temp_{"tds_obs_config_"};
  const fs::path dir_ = temp_.path();
};

// One file has to hold both halves, the server switched on and port 1786, for the answer to be
// true. A port given as JSON text does not count, nor does a global.ini without ServerPort, and an
// unparsable config.json does not stop global.ini from being considered.
TEST_F(ObsConfigTest, ServerEnabledOnThePortByEitherFile) {
  struct Case {
    const char* name;
    const char* config_json;  // none when null
    const char* ini;          // none when null
    bool enabled;
  };
  const Case cases[] = {
      {"nothing", nullptr, nullptr, false},
      {"config.json", R"({"server_enabled": true, "server_port": 1786})", nullptr, true},
      {"config.json, server off", R"({"server_enabled": false, "server_port": 1786})", nullptr,
       false},
      {"config.json, other port", R"({"server_enabled": true, "server_port": 4455})", nullptr,
       false},
      {"config.json, port as text", R"({"server_enabled": true, "server_port": "1786"})", nullptr,
       false},
      {"config.json unreadable, global.ini enables", "{",
       "[OBSWebSocket]\nServerEnabled=true\nServerPort=1786\n", true},
      {"global.ini", nullptr, "[OBSWebSocket]\nServerEnabled=1\nServerPort=1786\n", true},
      {"global.ini, server off", nullptr, "[OBSWebSocket]\nServerEnabled=false\nServerPort=1786\n",
       false},
      {"global.ini, default port", nullptr, "[OBSWebSocket]\nServerEnabled=true\n", false},
      {"either is enough", R"({"server_enabled": false})",
       "[OBSWebSocket]\nServerEnabled=true\nServerPort=1786\n", true},
  };
  for (const auto& c : cases) {
    // A null column means that the file is absent, so a file kept from the row before would
    // falsify this one. This relies on both path constants lying below "obs".
    fs::remove_all(dir_ / "obs");
    if (c.config_json) write(tds::WEBSOCKET_CONFIG_JSON, c.config_json);
    if (c.ini) write(tds::GLOBAL_INI, c.ini);
    EXPECT_EQ(tds::obs_server_enabled_on(dir_, 1786), c.enabled) << c.name;
  }
}

TEST_F(ObsConfigTest, WritingKeepsOtherContent) {
  write(
      tds::WEBSOCKET_CONFIG_JSON,
      R"({"first_load": true, "server_enabled": false, "server_port": 4455, "alerts_enabled": true, "auth_required": false, "server_password": "old", "extra": [1, 2]})");
  write(tds::GLOBAL_INI,
        "[General]\r\nLanguage=de-DE\r\n\r\n[OBSWebSocket]\r\nServerPort=4455\r\n");
  tds::write_obs_server_config(dir_, 1786, "new-password");

  EXPECT_EQ(json::parse(read(tds::WEBSOCKET_CONFIG_JSON)),
            json::parse(R"({"first_load": false, "server_enabled": true, "server_port": 1786,
                            "alerts_enabled": false, "auth_required": true,
                            "server_password": "new-password", "extra": [1, 2]})"));
  EXPECT_EQ(read(tds::GLOBAL_INI),
            "[General]\r\nLanguage=de-DE\r\n\r\n[OBSWebSocket]\r\nServerPort=1786\r\n"
            "FirstLoad=false\r\nServerEnabled=true\r\nAlertsEnabled=false\r\nAuthRequired=true\r\n"
            "ServerPassword=new-password\r\n");
  EXPECT_TRUE(tds::obs_server_enabled_on(dir_, 1786));
  EXPECT_EQ(tds::configured_obs_password(dir_)->text, "new-password");
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    EXPECT_FALSE(entry.path().string().ends_with(".tds-new")) << entry.path();
}

// Truncated JSON and a JSON array both offer no object to put the settings into. The call has to
// throw with both files unchanged, so global.ini must not end up with new settings that
// config.json lacks.
TEST_F(ObsConfigTest, ConfigJsonThatIsNoObjectIsLeftAlone) {
  for (const char* text : {"{\"server_enabled\": tru", "[1, 2]"}) {
    write(tds::WEBSOCKET_CONFIG_JSON, text);
    write(tds::GLOBAL_INI, "[General]\nName=x\n");
    EXPECT_THROW(tds::write_obs_server_config(dir_, 1786, "pw"), std::runtime_error) << text;
    EXPECT_EQ(read(tds::WEBSOCKET_CONFIG_JSON), text);
    EXPECT_EQ(read(tds::GLOBAL_INI), "[General]\nName=x\n");
  }
}

// global.ini can't be written (a folder stands in its place): config.json is as it was before,
// or still missing.
TEST_F(ObsConfigTest, UnwritableGlobalIniLeavesConfigJsonAsItWas) {
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(), std::optional<std::string>(R"({"server_port": 4455})")}) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / tds::GLOBAL_INI);
    if (before) write(tds::WEBSOCKET_CONFIG_JSON, *before);
    try {
      tds::write_obs_server_config(dir_, 1786, "pw");
      ADD_FAILURE() << "writing must fail";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("cannot write " +
                                                    (dir_ / tds::GLOBAL_INI).generic_string()))
          << e.what();
      EXPECT_TRUE(std::string(e.what()).ends_with("config.json is as it was")) << e.what();
    }
    EXPECT_EQ(fs::exists(dir_ / tds::WEBSOCKET_CONFIG_JSON), before.has_value());
    EXPECT_EQ(before ? read(tds::WEBSOCKET_CONFIG_JSON) : "", before.value_or(""));
  }
}

TEST_F(ObsConfigTest, RandomPasswordsAreLongAlphanumericAndNew) {
  const std::string first = tds::random_obs_password();
  EXPECT_GE(first.size(), 24u);
  // The parameter is unsigned char because isalnum is undefined for negative values, which a plain
  // char can hold.
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](unsigned char c) {
    return std::isalnum(c) != 0;
  })) << first;
  EXPECT_NE(tds::random_obs_password(), first);
}

}  // namespace
