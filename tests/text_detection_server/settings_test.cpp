/*
 * Checks how parse_command_line combines arguments, the environment and OBS's own files into one
 * Settings value. Each test gets its own temporary working directory and starts with OBS_PASSWORD
 * unset; it writes the files it needs first, because parsing reads them from that directory. The
 * password order is checked by a table of cases, while plain tests cover defaults, repeated
 * options, the help text and rejected arguments.
 */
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
    // The test's name keeps the tests of one run in separate folders. For a parameterised test
    // that name contains a slash, as in "TakesTheFirstSourceThatSays/CommandLine", so the path
    // gains a level.
    dir_ = fs::temp_directory_path() /
           ("tds_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Creates the missing parents too. write_ini depends on this folder, since an ofstream doesn't
    // create directories and would fail without a message.
    fs::create_directories(dir_ / "obs/config/obs-studio");
    // The value is copied into a string before unsetenv, after which the pointer from getenv may
    // no longer be valid.
    if (const char* env = std::getenv("OBS_PASSWORD")) saved_env_ = env;
    unsetenv("OBS_PASSWORD");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // Restores the caller's environment whatever the test did to it: a variable that was absent at
    // the start is removed again, even when a password case has set it.
    if (saved_env_)
      setenv("OBS_PASSWORD", saved_env_->c_str(), 1);
    else
      unsetenv("OBS_PASSWORD");
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before parse
  // runs. Binary mode keeps bytes such as \r\n exactly as given.
  void write_ini(const std::string& text) {
    std::ofstream(dir_ / "obs/config/obs-studio/global.ini", std::ios::binary) << text;
  }
  // For arguments that should yield settings. If there are none, the test is marked as failed but
  // goes on with default settings, so the caller's later checks don't access an empty optional.
  tds::Settings parse(const std::vector<std::string>& args) {
    auto line = tds::parse_command_line(args, dir_);
    EXPECT_TRUE(line.settings.has_value());
    return line.settings.value_or(tds::Settings{});
  }

  fs::path dir_;
  // Empty when OBS_PASSWORD wasn't set at the start, which differs from being set to an empty
  // string.
  std::optional<std::string> saved_env_;
};

TEST_F(SettingsTest, Defaults) {
  const auto s = parse({});
  EXPECT_EQ(s.obs.password.text, "");
  EXPECT_EQ(s.obs.host, "127.0.0.1");
  EXPECT_EQ(s.port, 1787);
  EXPECT_EQ(s.obs.port, 1786);
  EXPECT_TRUE(s.listen.empty());  // the loopback addresses
  EXPECT_TRUE(s.allowed_origins.empty());
  EXPECT_FALSE(s.verbose);
  EXPECT_EQ(s.detector.settle_updates, 2);
  EXPECT_TRUE(s.detector.readable_reports);
  // These last two compare with the named constants, so they follow a changed default; the
  // literals above must be edited along with theirs.
  EXPECT_EQ(s.detector.max_pass_rate, tds::DEFAULT_MAX_PASS_RATE);
  EXPECT_EQ(s.capture.check_interval, tds::DEFAULT_CAPTURE_CHECK_INTERVAL);
}

// Each source, with those above it in the order absent: --obs-password, OBS_PASSWORD, config.json
// (its password only when it requires authentication), global.ini, nothing.
struct PasswordCase {
  // Becomes the end of the generated test's name, so it must be unique and hold only letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> args;
  const char* env;          // OBS_PASSWORD; unset when null
  const char* config_json;  // plugin_config/obs-websocket/config.json; none when null
  const char* ini;          // global.ini; none when null
  const char* password;
  // Only the beginning of the source text is compared, so what follows it may vary.
  const char* source_start;
};

// SettingsTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PasswordOrderTest : public SettingsTest,
                          public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordOrderTest, TakesTheFirstSourceThatSays) {
  const auto& c = GetParam();
  if (c.env) setenv("OBS_PASSWORD", c.env, 1);
  if (c.config_json) {
    // Made only for cases with a config.json, so that the others run with the whole plugin folder
    // absent.
    fs::create_directories(dir_ / "obs/config/obs-studio/plugin_config/obs-websocket");
    std::ofstream(dir_ / "obs/config/obs-studio/plugin_config/obs-websocket/config.json")
        << c.config_json;
  }
  if (c.ini) write_ini(c.ini);
  const auto s = parse(c.args);
  EXPECT_EQ(s.obs.password.text, c.password);
  EXPECT_TRUE(s.obs.password.source.starts_with(c.source_start)) << s.obs.password.source;
  // The source is a text to show, so it must not contain the password itself. An empty password is
  // "found" at position 0 of any text, hence the 0 expected in that case.
  EXPECT_EQ(s.obs.password.source.find(c.password),
            s.obs.password.text.empty() ? 0 : std::string::npos);
}

const char* const JSON_AUTH =
    R"({"server_enabled": true, "server_port": 1786, "auth_required": true, "server_password": "from-json"})";
// Holds a password all the same, to show that it is passed over when authentication is off.
const char* const JSON_NO_AUTH =
    R"({"server_enabled": true, "server_port": 1786, "auth_required": false, "server_password": "unused"})";
// The same key stands first in another section, so a reader that ignored section names would
// return "wrong".
const char* const INI =
    "[General]\nServerPassword=wrong\n[OBSWebSocket]\nServerPassword=from-ini\n";

// Lower sources stay filled in to show that they lose. With auth_required false the search ends
// with an empty password although global.ini has one, whereas a config.json that lacks the
// password or can't be parsed lets global.ini decide.
INSTANTIATE_TEST_SUITE_P(
    Settings, PasswordOrderTest,
    ::testing::Values(
        PasswordCase{"CommandLine",
                     {"--obs-password", "from-cli"},
                     "from-env",
                     JSON_AUTH,
                     INI,
                     "from-cli",
                     "given with --obs-password"},
        PasswordCase{"Environment",
                     {},
                     "from-env",
                     JSON_AUTH,
                     INI,
                     "from-env",
                     "taken from the environment variable OBS_PASSWORD"},
        PasswordCase{"ConfigJson",
                     {},
                     nullptr,
                     JSON_AUTH,
                     INI,
                     "from-json",
                     "read from server_password in "
                     "obs/config/obs-studio/plugin_config/obs-websocket/config.json"},
        PasswordCase{"ConfigJsonWithoutAuthentication",
                     {},
                     nullptr,
                     JSON_NO_AUTH,
                     INI,
                     "",
                     "not needed: auth_required is false in"},
        PasswordCase{"ConfigJsonWithoutPassword",
                     {},
                     nullptr,
                     R"({"auth_required": true})",
                     INI,
                     "from-ini",
                     "read from ServerPassword of [OBSWebSocket]"},
        PasswordCase{"UnreadableConfigJson",
                     {},
                     nullptr,
                     "{not json",
                     INI,
                     "from-ini",
                     "read from ServerPassword of [OBSWebSocket]"},
        PasswordCase{
            "GlobalIni",
            {},
            nullptr,
            nullptr,
            INI,
            "from-ini",
            "read from ServerPassword of [OBSWebSocket] in obs/config/obs-studio/global.ini"},
        PasswordCase{
            "Nowhere", {}, nullptr, nullptr, "[General]\nServerPassword=wrong\n", "", "not set"}),
    [](const auto& info) { return std::string(info.param.name); });

// The byte order mark must not hide the first section header, nor the \r end up in the value. Only
// the first "=" separates key from value: "ServerPassword=p=w d" gives "p=w d".
TEST_F(SettingsTest, IniWithBomAndCrlf) {
  write_ini("\xEF\xBB\xBF[OBSWebSocket]\r\nServerPort=4455\r\nServerPassword=p=w d\r\n");
  EXPECT_EQ(parse({}).obs.password.text, "p=w d");
}

TEST_F(SettingsTest, OptionsAndRepeats) {
  // --listen and --allow-origin are given twice with other options between them; their values must
  // add up in the order given.
  const auto s = parse({"--port", "2000", "--obs-port", "2001", "--listen", "::", "--allow-origin",
                        "a.example", "--verbose", "--listen", "192.0.2.1", "--allow-origin",
                        "https://b.example", "--settle-updates", "3", "--max-pass-rate", "7.5",
                        "--capture-check", "0.25"});
  EXPECT_EQ(s.port, 2000);
  EXPECT_EQ(s.obs.port, 2001);
  EXPECT_EQ(s.listen, (std::vector<std::string>{"::", "192.0.2.1"}));
  EXPECT_EQ(s.allowed_origins, (std::vector<std::string>{"a.example", "https://b.example"}));
  EXPECT_TRUE(s.verbose);
  EXPECT_EQ(s.detector.settle_updates, 3);
  EXPECT_EQ(parse({"--settle-updates", "1"}).detector.settle_updates, 1);
  EXPECT_FALSE(parse({"--readable-reports", "off"}).detector.readable_reports);
  EXPECT_TRUE(parse({"--readable-reports", "on"}).detector.readable_reports);
  EXPECT_EQ(s.detector.max_pass_rate, 7.5);
  EXPECT_EQ(parse({"--max-pass-rate", "0"}).detector.max_pass_rate, 0);
  // The option is in seconds and may be a fraction: 0.25 becomes 250 ms.
  EXPECT_EQ(s.capture.check_interval, std::chrono::milliseconds(250));
  EXPECT_EQ(parse({"--capture-check", "0"}).capture.check_interval.count(), 0);
}

// --help yields no settings even after a valid option, so this calls parse_command_line directly
// rather than through parse.
TEST_F(SettingsTest, HelpListsEverySetting) {
  EXPECT_FALSE(tds::parse_command_line({"--port", "5", "--help"}, dir_).settings);
  for (const char* option :
       {"--obs-password", "OBS_PASSWORD", "ServerPassword", "--port", "--obs-port", "--listen",
        "--allow-origin", "--settle-updates", "--readable-reports", "--max-pass-rate",
        "--capture-check", "--verbose", "--help"})
    EXPECT_NE(tds::help_text().find(option), std::string_view::npos) << option;
}

// Covers a missing value, numbers out of range or with trailing characters, non-finite rates, a
// host name where an address is expected, an unknown option and a stray word. Each list needs at
// least one element, as args[0] labels a failure.
TEST_F(SettingsTest, BadArguments) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--port"},
                                                                {"--port", "0"},
                                                                {"--port", "65536"},
                                                                {"--port", "12x"},
                                                                {"--obs-port", ""},
                                                                {"--listen", "localhost"},
                                                                {"--settle-updates", "0"},
                                                                {"--settle-updates", "11"},
                                                                {"--settle-updates", "2.5"},
                                                                {"--readable-reports", "yes"},
                                                                {"--max-pass-rate", "-1"},
                                                                {"--max-pass-rate", "fast"},
                                                                {"--max-pass-rate", "inf"},
                                                                {"--max-pass-rate", "nan"},
                                                                {"--capture-check", "-1"},
                                                                {"--capture-check", "61"},
                                                                {"--capture-check", "soon"},
                                                                {"--bogus", "1"},
                                                                {"extra"}})
    EXPECT_THROW(tds::parse_command_line(args, dir_), std::invalid_argument) << args[0];
}

}  // namespace
