// Reading obs-sim's configuration: global.ini, window identifiers, scenario documents and the
// window lists they make.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ini.hpp"
#include "desktop.hpp"
#include "scenario.hpp"
#include "server_settings.hpp"

namespace obs_sim {
namespace {

TEST(ObsSimGlobalIni, ReadsTheWebSocketSection) {
  // The text has a UTF-8 byte-order mark, CRLF line ends and a ServerPort in [General] that must
  // not be taken for the one in [OBSWebSocket].
  const auto ini = tds::IniFile::parse(
      "\xEF\xBB\xBF[General]\r\nServerPort=1\r\n; comment\r\n[OBSWebSocket]\r\n"
      "ServerEnabled = true\r\nServerPort=1786\r\nAuthRequired=1\r\nServerPassword= pa=ss word "
      "\r\n");
  std::vector<std::string> warnings;
  const auto settings = server_settings_from(ini, warnings);
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.port, 1786);
  EXPECT_TRUE(settings.auth_required);
  // Only the first "=" separates key and value, so the second belongs to the password. Blanks
  // around the value go, the one inside stays.
  EXPECT_EQ(settings.password, "pa=ss word");
  EXPECT_TRUE(warnings.empty());
}

TEST(ObsSimGlobalIni, DefaultsAndUnusableValues) {
  std::vector<std::string> warnings;
  // A file that does not exist reads as one without settings: the defaults apply and nothing is
  // warned about.
  const auto defaults =
      server_settings_from(tds::IniFile::load("/nonexistent/global.ini"), warnings);
  EXPECT_TRUE(defaults.enabled);
  EXPECT_EQ(defaults.port, 4455);
  EXPECT_FALSE(defaults.auth_required);
  EXPECT_TRUE(warnings.empty());

  const auto odd = server_settings_from(
      tds::IniFile::parse(
          "[OBSWebSocket]\nServerEnabled=false\nServerPort=70000\nAuthRequired=maybe\n"),
      warnings);
  EXPECT_FALSE(odd.enabled);
  EXPECT_EQ(odd.port, 4455);
  EXPECT_FALSE(odd.auth_required);
  // Port 70000 is above 65535 and "maybe" is no truth value, so each keeps its default and adds
  // one warning. ServerEnabled=false is usable and adds none.
  EXPECT_EQ(warnings.size(), 2u);
}

// Like obs-websocket 5.5: global.ini's values are moved into config.json; without them
// config.json holds the settings.
TEST(ObsSimWebSocketConfig, MigratesGlobalIniIntoConfigJson) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("obs_sim_config_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The seed in the directory name can repeat from run to run, so leftovers are cleared first; an
  // old config.json would spoil the check of the defaults.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto config_json = dir / "plugin_config/obs-websocket/config.json";
  const auto global_ini = dir / "global.ini";
  const auto text = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  };
  std::vector<std::string> warnings;

  // Nothing: the defaults.
  EXPECT_EQ(load_server_settings(config_json, global_ini, warnings).port, 4455);
  // Falling back to the defaults does not write them to disk.
  EXPECT_FALSE(std::filesystem::exists(config_json));

  // global.ini's values win and move.
  std::ofstream(global_ini) << "[General]\nName=x\n\n[OBSWebSocket]\nServerEnabled=true\n"
                               "ServerPort=1786\nAuthRequired=true\nServerPassword=pw\n";
  // The temporary stream above closes at the end of its statement, so the load sees the whole
  // file.
  auto settings = load_server_settings(config_json, global_ini, warnings);
  EXPECT_EQ(settings.port, 1786);
  EXPECT_TRUE(settings.auth_required);
  EXPECT_EQ(settings.password, "pw");
  // The four moved keys are gone, but the section's header and the other section remain. With no
  // values left here, the next load goes by config.json.
  EXPECT_EQ(text(global_ini), "[General]\nName=x\n\n[OBSWebSocket]\n");
  // Parsed documents are compared, so the order of keys and the spacing in config.json are free.
  EXPECT_EQ(boost::json::parse(text(config_json)),
            boost::json::parse(R"({"first_load": false, "server_enabled": true,
                                   "server_port": 1786, "alerts_enabled": false,
                                   "auth_required": true, "server_password": "pw"})"));

  // The next start reads config.json and changes nothing.
  const std::string migrated = text(config_json);
  settings = load_server_settings(config_json, global_ini, warnings);
  EXPECT_EQ(settings.port, 1786);
  EXPECT_EQ(settings.password, "pw");
  // Here the raw text is compared: a load without anything to migrate must leave the file byte for
  // byte as it was.
  EXPECT_EQ(text(config_json), migrated);
  EXPECT_TRUE(warnings.empty());

  std::ofstream(config_json) << "{broken";
  EXPECT_EQ(load_server_settings(config_json, global_ini, warnings).port, 4455);
  // `warnings` has collected since the start of the test, so this one warning comes from the
  // broken file, which yields defaults and no exception.
  EXPECT_EQ(warnings.size(), 1u);
  std::filesystem::remove_all(dir);
}

TEST(ObsSimWindowIdentifier, EncodesColonsAndHashesInsideParts) {
  // A colon inside a part becomes #3A, so the only bare colons left are the two between the parts.
  EXPECT_EQ(window_identifier("Plain", "Class", "app.exe"), "Plain:Class:app.exe");
  EXPECT_EQ(window_identifier("a:b", "c:d", "e:f.exe"), "a#3Ab:c#3Ad:e#3Af.exe");
  // "#" becomes #22 and ":" becomes #3A, so "#2:" turns into #22, 2, #3A. The hash of an inserted
  // #3A must not be encoded again: replacing colons first and hashes afterwards would give #223A.
  EXPECT_EQ(window_identifier("Tea #2: Party", "K", "p.exe"), "Tea #222#3A Party:K:p.exe");
  EXPECT_EQ(window_identifier("", "", ""), "::");
}

TEST(ObsSimScenario, RejectsDocumentsItCannotPlay) {
  // The members of a valid window without the braces, so that a case can append one bad member and
  // the complaint must be about that one.
  const char* window =
      R"("title": "T", "class": "C", "program": "p.exe", "content": {"kind": "solid", "color": [0,0,0]})";
  struct Case {
    std::string document;
    std::string complaint;
  };
  // A capture time from 3 until 3 is empty and is refused like one that ends before it starts; so
  // is a window that disappears before it appears.
  const Case cases[] = {
      {R"({"windowz": []})", "unknown key \"windowz\""},
      {R"({"startup_delay": -1})", "startup_delay"},
      {R"({"windows": [{"title": "T"}]})", "missing \"class\""},
      {std::string(R"({"windows": [{)") + window + R"(, "lists": ["window_getter_7"]}]})",
       "window_getter_7"},
      {std::string(R"({"windows": [{)") + window + R"(, "visible_to": ["bitblt"]}]})", "bitblt"},
      {std::string(R"({"windows": [{)") + window +
           R"(, "visible_to": [{"capture": "game_capture", "from": 3, "until": 3}]}]})",
       "\"until\" must come after"},
      {std::string(R"({"windows": [{)") + window + R"(, "visible_to": [{"from": 3}]}]})",
       "missing \"capture\""},
      {std::string(R"({"windows": [{)") + window + R"(, "appear": 5, "disappear": 4}]})",
       "disappear"},
      {std::string(R"({"windows": [{)") + window + R"(, "size": [0, 10]}]})", "size"},
      {R"({"extra_list_items": {"other": []}})", "other"},
      {R"({"faults": {"hang_after": -2}})", "hang_after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    try {
      parse_scenario(boost::json::parse(c.document));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The complaint may stand anywhere in the message, so the wording around it is free. An
      // exception of another type is not caught here and fails the test.
      EXPECT_NE(std::string(e.what()).find(c.complaint), std::string::npos) << e.what();
    }
  }
}

TEST(ObsSimScenario, BuiltInScenarioIsComplete) {
  const auto scenario = default_scenario();
  EXPECT_DOUBLE_EQ(scenario.startup_delay, 1.5);
  // Each flag needs one matching window somewhere in the scenario, and one window may set several.
  bool vn_for_wincap10 = false, appears_later = false, disappears = false, game_only = false;
  for (const auto& w : scenario.windows) {
    // All three conditions must hold for the same window, which must be visible to this capture
    // method from time 0.
    vn_for_wincap10 |= w.content.at("kind") == "visual_novel" && w.size == cv::Size(1280, 720) &&
                       w.seen_by(CaptureMethod::WINDOW_CAPTURE_METHOD_2, 0);
    appears_later |= w.appear > 0;
    disappears |= std::isfinite(w.disappear);
    // The whole list is compared, so a window that another getter lists too does not count.
    game_only |= w.lists == std::vector<std::string>{"window_getter_game"};
  }
  EXPECT_TRUE(vn_for_wincap10 && appears_later && disappears && game_only);
  const Desktop desktop(scenario.windows, scenario.extra_list_items);  // every content is usable
}

TEST(ObsSimDesktop, ListsFollowLifetimesDuplicatesAndExtraItems) {
  // A is there from 0 until 2 and B from 1 on. A names window_getter_10 twice and so appears twice
  // in it. Of the extra items, the one with "at" 0 goes to the front and the one without "at" to
  // the end.
  const auto scenario = parse_scenario(boost::json::parse(R"({
    "windows": [
      {"title": "A", "class": "C", "program": "a.exe", "lists": ["window_getter_10", "window_getter_10"],
       "content": {"kind": "solid", "color": [0, 0, 0]}, "disappear": 2},
      {"title": "B", "class": "C", "program": "b.exe", "lists": ["window_getter_10", "window_getter_game"],
       "content": {"kind": "solid", "color": [0, 0, 0]}, "appear": 1}
    ],
    "extra_list_items": {"window_getter_10": [{"itemValue": ""}, {"itemName": "x", "itemValue": " \t", "at": 0}]}
  })"));
  const Desktop desktop(scenario.windows, scenario.extra_list_items);
  const auto values = [&](std::string_view list, double t) {
    std::vector<std::string> v;
    for (const auto& item : desktop.list_items(list, t)) v.push_back(item.value);
    return v;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(values(WINDOW_LIST_10, 0.5), (V{" \t", "A:C:a.exe", "A:C:a.exe", ""}));
  // Start times are inclusive and end times exclusive: B is listed at exactly 1.0, and A is gone
  // at exactly 2.0.
  EXPECT_EQ(values(WINDOW_LIST_10, 1.0), (V{" \t", "A:C:a.exe", "A:C:a.exe", "B:C:b.exe", ""}));
  EXPECT_EQ(values(WINDOW_LIST_10, 2.0), (V{" \t", "B:C:b.exe", ""}));
  EXPECT_EQ(values(WINDOW_LIST_GAME, 0.5), V{});
  EXPECT_EQ(values(WINDOW_LIST_GAME, 1.5), V{"B:C:b.exe"});
  // Index 0 is the extra item, so index 1 is A's first entry; its name is built from program and
  // title.
  EXPECT_EQ(desktop.list_items(WINDOW_LIST_10, 1.5)[1].name, "[a.exe]: A");
  // Time 0 is not a change, although A is there from then on.
  EXPECT_EQ(desktop.change_times(), (std::vector<double>{1, 2}));
}

TEST(ObsSimDesktop, CapturesSeeAWindowDuringTheirTimes) {
  // "visible_to" takes an object with times or just the capture's name, which means all the time.
  // Without "from" the time starts at 0, without "until" it has no end.
  const auto scenario = parse_scenario(boost::json::parse(R"({
    "windows": [{"title": "W", "class": "C", "program": "w.exe",
      "content": {"kind": "solid", "color": [9, 9, 9]},
      "visible_to": [{"capture": "game_capture", "until": 2},
                     {"capture": "window_capture_method_2", "from": 1.5},
                     "window_capture_method_1"]}]
  })"));
  const Desktop desktop(scenario.windows, scenario.extra_list_items);
  const auto sees = [&](CaptureMethod method, double t) {
    // A null pointer means that this capture does not see the window at time `t`.
    return desktop.visible_window("W:C:w.exe", method, t) != nullptr;
  };
  using M = CaptureMethod;
  EXPECT_TRUE(sees(M::GAME_CAPTURE, 0));
  EXPECT_TRUE(sees(M::GAME_CAPTURE, 1.9));
  // "until" is exclusive, whereas "from" is inclusive, as the check at 1.5 shows.
  EXPECT_FALSE(sees(M::GAME_CAPTURE, 2));
  EXPECT_FALSE(sees(M::WINDOW_CAPTURE_METHOD_2, 1.4));
  EXPECT_TRUE(sees(M::WINDOW_CAPTURE_METHOD_2, 1.5));
  EXPECT_TRUE(sees(M::WINDOW_CAPTURE_METHOD_2, 1e6));
  EXPECT_TRUE(sees(M::WINDOW_CAPTURE_METHOD_1, 0) && sees(M::WINDOW_CAPTURE_METHOD_1, 1e6));
}

}  // namespace
}  // namespace obs_sim
