#include "text_detection_server/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A working directory whose portable OBS keeps `ini` as its global.ini, and OBS_PASSWORD set
// or unset for the test's duration.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tds_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "obs/config/obs-studio");
    if (const char* env = std::getenv("OBS_PASSWORD")) saved_env_ = env;
    unsetenv("OBS_PASSWORD");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (saved_env_)
      setenv("OBS_PASSWORD", saved_env_->c_str(), 1);
    else
      unsetenv("OBS_PASSWORD");
  }
  void write_ini(const std::string& text) {
    std::ofstream(dir_ / "obs/config/obs-studio/global.ini", std::ios::binary) << text;
  }
  tds::Settings parse(const std::vector<std::string>& args) {
    auto line = tds::parse_command_line(args, dir_);
    EXPECT_TRUE(line.settings.has_value());
    return line.settings.value_or(tds::Settings{});
  }

  fs::path dir_;
  std::optional<std::string> saved_env_;
};

TEST_F(SettingsTest, Defaults) {
  const auto s = parse({});
  EXPECT_EQ(s.obs_password, "");
  EXPECT_EQ(s.port, 1787);
  EXPECT_EQ(s.obs_port, 1786);
  EXPECT_TRUE(s.listen.empty());  // the loopback addresses
  EXPECT_TRUE(s.allowed_origins.empty());
  EXPECT_FALSE(s.verbose);
  EXPECT_EQ(s.detector.max_pass_rate, tds::DEFAULT_MAX_PASS_RATE);
}

TEST_F(SettingsTest, PasswordPrecedence) {
  write_ini(
      "[General]\nServerPassword=wrong\n[OBSWebSocket]\nServerEnabled=true\n"
      "ServerPassword=from-ini\n");
  EXPECT_EQ(parse({}).obs_password, "from-ini");
  setenv("OBS_PASSWORD", "from-env", 1);
  EXPECT_EQ(parse({}).obs_password, "from-env");
  EXPECT_EQ(parse({"--obs-password", "from-cli"}).obs_password, "from-cli");
}

TEST_F(SettingsTest, IniWithBomAndCrlf) {
  write_ini("\xEF\xBB\xBF[OBSWebSocket]\r\nServerPort=4455\r\nServerPassword=p=w d\r\n");
  EXPECT_EQ(parse({}).obs_password, "p=w d");
}

TEST_F(SettingsTest, OptionsAndRepeats) {
  const auto s = parse({"--port", "2000", "--obs-port", "2001", "--listen", "::", "--allow-origin",
                        "a.example", "--verbose", "--listen", "192.0.2.1", "--allow-origin",
                        "https://b.example", "--max-pass-rate", "7.5"});
  EXPECT_EQ(s.port, 2000);
  EXPECT_EQ(s.obs_port, 2001);
  EXPECT_EQ(s.listen, (std::vector<std::string>{"::", "192.0.2.1"}));
  EXPECT_EQ(s.allowed_origins, (std::vector<std::string>{"a.example", "https://b.example"}));
  EXPECT_TRUE(s.verbose);
  EXPECT_EQ(s.detector.max_pass_rate, 7.5);
  EXPECT_EQ(parse({"--max-pass-rate", "0"}).detector.max_pass_rate, 0);
}

TEST_F(SettingsTest, HelpListsEverySetting) {
  EXPECT_FALSE(tds::parse_command_line({"--port", "5", "--help"}, dir_).settings);
  for (const char* option :
       {"--obs-password", "OBS_PASSWORD", "ServerPassword", "--port", "--obs-port", "--listen",
        "--allow-origin", "--max-pass-rate", "--verbose", "--help"})
    EXPECT_NE(tds::help_text().find(option), std::string_view::npos) << option;
}

TEST_F(SettingsTest, BadArguments) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--port"},
                                                                {"--port", "0"},
                                                                {"--port", "65536"},
                                                                {"--port", "12x"},
                                                                {"--obs-port", ""},
                                                                {"--listen", "localhost"},
                                                                {"--max-pass-rate", "-1"},
                                                                {"--max-pass-rate", "fast"},
                                                                {"--max-pass-rate", "inf"},
                                                                {"--max-pass-rate", "nan"},
                                                                {"--bogus", "1"},
                                                                {"extra"}})
    EXPECT_THROW(tds::parse_command_line(args, dir_), std::invalid_argument) << args[0];
}

}  // namespace
