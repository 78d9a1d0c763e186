// Starting obs-sim as the service starts a portable OBS: arguments, settings, scenario
// sources, start-up delay, an occupied port, and the deliberate faults.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/json_text.hpp"
#include "obs_sim/test_scenario.hpp"
#include "support/obs_ws_client.hpp"
#include "support/sim_process.hpp"

namespace obs_sim_test {
namespace {

using namespace tds::testing;

namespace json = boost::json;
using namespace std::chrono_literals;

// Each test starts a simulator through SimProcess and watches it from outside: by its listening
// port, exit code, error output, truth log or the answers a WebSocket client gets. Tests that need
// a server call wait_listening before they connect an ObsWsClient, and identify it before the
// first request. Tests that expect a refusal call wait_exit and then search the error output for
// the wording. In the fault test the number of requests sent after Identify decides when the
// simulator misbehaves.
TEST(ObsSimLaunch, TakesThePortableObsArgumentsInAnyOrder) {
  const std::vector<std::string> accepted[] = {{}, {"--disable-updater", "-m", "-p"}, {"-p"}};
  for (const auto& args : accepted) {
    SimProcess sim({.args = args});
    sim.wait_listening();
  }
}

TEST(ObsSimLaunch, RejectsUnknownArguments) {
  // The error has to quote the last argument of a list. In the second list the first three are
  // valid, so "--portable" is the one to be named.
  const std::vector<std::string> rejected[] = {{"--bogus"},
                                               {"-p", "-m", "--disable-updater", "--portable"}};
  for (const auto& args : rejected) {
    SimProcess sim({.args = args});
    // Exit code 2 stands for bad arguments, while a scenario that cannot be played ends with 1.
    EXPECT_EQ(sim.wait_exit(30s), 2);
    EXPECT_NE(sim.error_output().find("unknown argument \"" + args.back() + "\""),
              std::string::npos)
        << sim.error_output();
  }
}

TEST(ObsSimLaunch, RejectsAScenarioItCannotPlay) {
  // The window has a title and nothing else, so the missing "class" is what ends the process.
  SimProcess sim({.scenario = {{"windows", json::array{json::object{{"title", "No class"}}}}}});
  EXPECT_EQ(sim.wait_exit(30s), 1);
  EXPECT_NE(sim.error_output().find("missing \"class\""), std::string::npos) << sim.error_output();
}

TEST(ObsSimLaunch, LivesOnWithoutServerWhenThePortIsTaken) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port, and this constructor also binds and listens. The
  // acceptor is declared before the simulator and so outlives it, which keeps the port taken for
  // the whole run.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  SimProcess sim({.port = taken.local_endpoint().port()});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The message turns up at an unknown moment after the start, so the output is polled until the
  // deadline.
  while (sim.error_output().find("could not listen") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << sim.error_output();
    std::this_thread::sleep_for(20ms);
  }
  // An empty result means that the process had not ended within the 200 ms.
  EXPECT_FALSE(sim.wait_exit(200ms).has_value()) << "the process keeps running like OBS";
}

TEST(ObsSimLaunch, StartupDelayFromScenarioAndEnvironment) {
  {
    SimProcess sim({.scenario = {{"startup_delay", 0.5}}});
    sim.wait_listening();
    // Stays at -1 when the log has no "listening" line, so the comparison below fails instead of
    // passing by accident.
    double listening_at = -1;
    for (const auto& line : sim.truth_log())
      if (line.at("event") == "listening") listening_at = line.at("t").to_number<double>();
    // The log's clock includes the delay: with 0.5 s set, the "listening" line cannot carry a
    // smaller time.
    EXPECT_GE(listening_at, 0.5);
  }
  {
    // A delay far beyond the time-out of wait_listening, overridden by the environment.
    SimProcess sim(
        {.scenario = {{"startup_delay", 3600}}, .environment = {"OBS_SIM_STARTUP_DELAY=0"}});
    // Returns in time only if the 0 from the environment wins over the 3600 s of the scenario.
    sim.wait_listening();
  }
}

TEST(ObsSimLaunch, BuiltInScenarioWithoutAScenarioFile) {
  // The delay is set to 0 so that the test does not depend on the one in the built-in scenario.
  SimProcess sim({.write_scenario = false, .environment = {"OBS_SIM_STARTUP_DELAY=0"}});
  sim.wait_listening();
  ObsWsClient client(sim.port());
  client.identify(std::nullopt);
  // Like a fresh OBS, the built-in scenario has no inputs.
  const auto list = client.request("CreateInput", json::object{{"sceneName", "Scene"},
                                                               {"inputName", "window_getter_10"},
                                                               {"inputKind", "window_capture"},
                                                               {"sceneItemEnabled", false}});
  // 100 is the success code of obs-websocket. The input must exist before the next request can ask
  // for its property list.
  ASSERT_EQ(list.at("requestStatus").at("code"), 100);
  const auto answer =
      client.request("GetInputPropertiesListPropertyItems",
                     json::object{{"inputName", "window_getter_10"}, {"propertyName", "window"}});
  std::vector<std::string> ids;
  for (const auto& item : answer.at("responseData").at("propertyItems").as_array())
    ids.emplace_back(item.at("itemValue").as_string());
  // The colon in the title is written as #3A, because plain colons separate title, class and
  // executable in a window id.
  const std::string vn =
      "\xE6\x98\x9F\xE3\x81\xAE\xE6\xB5\xB7#3A Starry Sea:VNEngineWindow:starsea.exe";
  // Calling front() on an empty vector is undefined, so the test stops here if the list has no
  // items.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), vn);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "Caf\xC3\xA9 \xE2\x98\x95 Notes:Notepad:notepad.exe"),
            ids.end());

  // The id goes back as it came from the list, as the window setting of a second input.
  const auto created = client.request(
      "CreateInput", json::object{{"sceneName", "Scene"},
                                  {"inputName", "wincap10"},
                                  {"inputKind", "window_capture"},
                                  {"inputSettings", json::object{{"method", 2}, {"window", vn}}}});
  EXPECT_EQ(created.at("requestStatus").at("code"), 100);
}

TEST(ObsSimLaunch, ScenarioFileFromTheEnvironment) {
  // The number of a free port goes into the file name to keep runs side by side from sharing a
  // file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("obs-sim-env-scenario-" + std::to_string(free_port()) + ".json");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // simulator starts.
  std::ofstream(path) << tds::to_json_text(json::object{
      {"windows", json::array{window("Only", "O", "only.exe", {"window_getter_game"},
                                     {"game_capture"}, {1, 2, 3})}},
      {"inputs",
       json::array{json::object{{"name", "window_getter_game"}, {"kind", "game_capture"}}}}});
  SimProcess sim({.environment = {"OBS_SIM_SCENARIO=" + path.string()}});
  sim.wait_listening();
  ObsWsClient client(sim.port());
  client.identify(std::nullopt);
  const auto answer =
      client.request("GetInputPropertiesListPropertyItems",
                     json::object{{"inputName", "window_getter_game"}, {"propertyName", "window"}});
  EXPECT_EQ(answer.at("responseData").at("propertyItems").as_array().size(), 1u);
  // A title without special characters appears unchanged in the id, as title, class and executable
  // joined by colons.
  EXPECT_EQ(answer.at("responseData").at("propertyItems").at(0).at("itemValue"), "Only:O:only.exe");
  std::filesystem::remove(path);
}

TEST(ObsSimFaults, MisbehaveAfterTheGivenNumberOfRequests) {
  for (const char* fault : {"garbage_after", "close_after", "hang_after"}) {
    SCOPED_TRACE(fault);
    // With a count of 2, the two requests below are answered normally and the third meets the
    // fault.
    SimProcess sim({.scenario = {{"faults", json::object{{fault, 2}}}}});
    sim.wait_listening();
    ObsWsClient client(sim.port());
    client.identify(std::nullopt);
    EXPECT_EQ(client.request("GetVersion").at("requestStatus").at("code"), 100);
    EXPECT_EQ(client.request("GetVersion").at("requestStatus").at("code"), 100);
    // Sent as raw text because no regular answer is to follow.
    client.send_text(R"({"op":6,"d":{"requestType":"GetVersion","requestId":"x"}})");
    // The string_view makes this a comparison of text; two const char pointers would be compared
    // by address.
    if (std::string_view(fault) == "garbage_after") {
      const auto text = client.receive();
      ASSERT_TRUE(text);
      EXPECT_THROW(json::parse(*text), std::exception) << *text;
    } else if (std::string_view(fault) == "close_after") {
      EXPECT_EQ(client.receive(), std::nullopt) << "the connection stayed open";
      // No further waiting is allowed here: the connection must already count as closed once
      // receive has returned nothing.
      EXPECT_TRUE(client.wait_closed(0ms));
      EXPECT_EQ(client.close_code(), std::nullopt) << "dropped without a close frame";
    } else {
      EXPECT_EQ(client.receive(500ms), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace obs_sim_test
