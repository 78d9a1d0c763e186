// Faults end to end: OBS that dies, answers garbage, drops its connection or stops answering, and
// clients that leave at awkward moments. Each time the failing connection ends with its teardown,
// the server goes on serving the next client, and no OBS process is left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "support/next_client.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string GET_WINDOWS = R"({"name": "get_windows"})";
const SimWindow WINDOW("Notes");

std::size_t count(const Lines& lines, std::string_view line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::size_t error_lines(const Lines& lines) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Error: "); }));
}

// How many requests of `type` the stand-in has logged (a line still being written is skipped).
std::size_t requests_logged(const WorkDir& work, std::string_view type) {
  std::ifstream in(work.request_log());
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    boost::system::error_code ec;
    const auto request = boost::json::parse(line, ec);
    const auto* request_type =
        !ec && request.is_object() ? request.as_object().if_contains("requestType") : nullptr;
    if (request_type != nullptr && request_type->is_string() && request_type->get_string() == type)
      ++n;
  }
  return n;
}

// A client that has seen "started" and the first window list.
void expect_started(WsClient& client) {
  ASSERT_EQ(client.receive(), STARTED);
  client.receive_until(is_message("event", "windows_updated"));
}

// A client that has not seen the fault: its requests are still answered.
void expect_served(WsClient& client) {
  client.send_text(GET_WINDOWS);
  const auto answer = client.receive_until(is_message("response", "get_windows"));
  EXPECT_EQ(answer.at("data").at("windows").as_array().size(), 1u);
}

// The server goes on serving: a new client is started and answered.
void expect_new_client_served(const Service& service) {
  const auto next = next_client(service);
  expect_started(*next);
  expect_served(*next);
}

// ---- OBS misbehaves ------------------------------------------------------------------------

// The stand-in's faults take effect after a number of requests: the connection check (1), the
// creation of the window-list inputs that the stand-in starts without (2 to 5) and the first
// window poll (6, 7) pass; the poll that follows "windows_updated" at once meets the fault.
class ObsFaultTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ObsFaultTest, ConnectionEndsWithItsTeardownAndTheServerGoesOn) {
  WorkDir work(scenario_json({WINDOW}, {{"faults", {{GetParam(), 7}}}}));
  Service service(work);
  {
    WsClient client(service.port());
    expect_started(client);
    // A request that hangs holds the service for the request time limit first.
    ASSERT_TRUE(client.wait_closed(std::chrono::seconds(90)));
    EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  }
  // The failure is logged once the connection's OBS client has been released.
  ASSERT_TRUE(wait_until([&] { return error_lines(service.log_lines()) == 1; }));
  const Lines log = service.log_lines();
  const auto started = std::find(log.begin(), log.end(), "Handling started!");
  ASSERT_NE(started, log.end());
  const Lines after(started + 1, log.end());
  ASSERT_EQ(after.size(), 6u) << testing::PrintToString(after);
  // The teardown, the release of the OBS client, then the failure that ended the connection.
  EXPECT_EQ(Lines(after.begin(), after.begin() + 5),
            (Lines{"detector task finished", "closing...", "killing OBS...", "closing...",
                   "killing OBS..."}));
  EXPECT_TRUE(after.back().starts_with("Error: ")) << after.back();

  work.write_scenario(scenario_json({WINDOW}));
  expect_new_client_served(service);
}

INSTANTIATE_TEST_SUITE_P(Faults, ObsFaultTest,
                         ::testing::Values("garbage_after", "close_after", "hang_after"));

// OBS answers the connection check (its first request) 12 s late, past the 10 s limit: the check
// fails alone, and the retry on the same connection is answered.
TEST(FaultsTest, LateAnswerDuringConnectIsRetriedOnTheSameConnection) {
  WorkDir work(scenario_json({WINDOW}, {{"faults", {{"late_answer", 1}}}}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(std::chrono::seconds(60)), STARTED);
  client.receive_until(is_message("event", "windows_updated"));
  expect_served(client);

  const Lines log = service.log_lines();
  EXPECT_EQ(count(log, "OBS client created successfully"), 1u) << "one connection throughout";
  EXPECT_GE(count(log, "OBS retrying connection"), 1u);
  EXPECT_EQ(error_lines(log), 0u);
  EXPECT_EQ(requests_logged(work, "GetVersion"), 2u);
}

// Stopping the detector cancels the frame request in flight: "stop_detector" is answered while
// OBS holds back a screenshot's answer, and the connection goes on without a failure.
TEST(FaultsTest, StopDetectorIsAnsweredWhileAFrameRequestHangs) {
  // The first frame of "start_detector" takes two screenshots (the blank test and the grab), so
  // the fifth is the loop's.
  const boost::json::object late{
      {"late_answer", 5}, {"late_answer_type", "GetSourceScreenshot"}, {"late_answer_seconds", 60}};
  WorkDir work(scenario_json({WINDOW}, {{"faults", late}}), {.with_model = true});
  Service service(work);
  WsClient client(service.port());
  expect_started(client);
  client.send_text(select_window(WINDOW.identifier()));
  client.receive_until(is_message("response", "select_window"));
  client.send_text(R"({"name": "start_detector"})");
  client.receive_until(is_message("response", "start_detector"));
  ASSERT_TRUE(wait_until([&] { return requests_logged(work, "GetSourceScreenshot") >= 5; }));

  client.send_text(R"({"name": "stop_detector"})");
  EXPECT_NO_THROW(client.receive_until(is_message("response", "stop_detector")));
  expect_served(client);
  // The log comes through a pipe read on its own thread: it may trail the answer.
  EXPECT_TRUE(service.wait_for_line("detector task finished"));
  const Lines log = service.log_lines();
  EXPECT_EQ(error_lines(log), 0u) << testing::PrintToString(log);
  EXPECT_EQ(count(log, "detector task finished"), 1u);
}

// When OBS dies, the connection fails at its next request and ends with its teardown.
TEST(FaultsTest, ObsKilledMidConnectionEndsTheConnectionWithItsTeardown) {
  WorkDir work(scenario_json({WINDOW}));
  Service service(work);
  WsClient client(service.port());
  expect_started(client);
  const auto obs = obs_processes(work.path());
  ASSERT_EQ(obs.size(), 1u);

  ::kill(obs.front(), SIGKILL);
  client.send_text(GET_WINDOWS);
  ASSERT_TRUE(client.wait_closed());
  while (const auto message = client.receive(std::chrono::milliseconds(0)))
    EXPECT_EQ(message->find(R"("type": "response")"), std::string::npos) << *message;
  ASSERT_TRUE(service.wait_for_line("killing OBS...", 2));
  // The failure is logged after the connection's last "killing OBS...".
  EXPECT_TRUE(wait_until([&] { return error_lines(service.log_lines()) >= 1; }));
  const Lines log = service.log_lines();
  EXPECT_EQ(count(log, "detector task finished"), 1u);
  EXPECT_EQ(error_lines(log), 1u) << testing::PrintToString(log);
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));

  expect_new_client_served(service);
}

// ---- A client leaves ------------------------------------------------------------------------

// Brings the leaving client to the moment it leaves.
struct LeaveCase {
  const char* name;
  bool with_model;
  std::function<void(WsClient&, const WorkDir&)> until;
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class ClientLeavesTest : public ::testing::TestWithParam<LeaveCase> {};

// The leaving client's teardown ends its connection and kills its OBS; the next client is served
// on an OBS of its own, which nothing left of the first connection talks to.
TEST_P(ClientLeavesTest, ThatConnectionEndsWithItsTeardownAndTheNextClientIsServed) {
  WorkDir work(scenario_json({WINDOW}));
  if (GetParam().with_model) {
    // A tiny model that finds the same boxes in every frame: the loop runs as with the real one.
    const char* source_dir = std::getenv("TDS_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr) << "TDS_SOURCE_DIR is not set";
    const fs::path model =
        fs::path(source_dir) / "tests/text_detector/runtime/data/constant_v8.onnx";
    fs::copy_file(model, work.path() / "tarnuv5n.onnx");
  }
  Service service(work);
  {
    WsClient leaving(service.port());
    GetParam().until(leaving, work);
  }  // gone without a close frame

  // A client that leaves while OBS is being connected ends the attempt without a teardown: only
  // the release of its OBS client closes OBS.
  ASSERT_TRUE(wait_until([&] {
    const Lines log = service.log_lines();
    return count(log, "killing OBS...") == (count(log, "Handling started!") == 1 ? 2u : 1u);
  }));
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  // A failed send is logged after the teardown, a closed receive before it.
  wait_until([&] {
    const Lines log = service.log_lines();
    return count(log, "Connection closed!") + error_lines(log) >= 1;
  });
  const Lines log = service.log_lines();
  EXPECT_EQ(count(log, "detector task finished"), count(log, "Handling started!"));
  EXPECT_EQ(count(log, "closing..."), count(log, "killing OBS..."));
  // Receiving ended ("Connection closed!"), or sending to the gone client failed ("Error: "), or
  // both, when "started" went out as the client left.
  EXPECT_GE(count(log, "Connection closed!") + error_lines(log), 1u) << testing::PrintToString(log);
  EXPECT_LE(error_lines(log), 1u) << testing::PrintToString(log);

  // No detector is left grabbing frames: the next client's own requests aside, OBS hears nothing.
  const auto next = next_client(service);
  expect_started(*next);
  const std::size_t screenshots = requests_logged(work, "GetSourceScreenshot");
  expect_served(*next);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(requests_logged(work, "GetSourceScreenshot"), screenshots);

  next->send_text(select_window(WINDOW.identifier()));
  next->receive_until(is_message("response", "select_window"));
  next->send_text(R"({"name": "get_screenshot"})");
  const auto shot = next->receive_until(is_message("response", "get_screenshot"));
  EXPECT_TRUE(shot.at("data").at("screenshot").as_string().starts_with("data:image/jpg;base64,"));
  next->close();
  EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClientLeavesTest,
    ::testing::Values(
        // Right after the handshake: the service is still connecting to OBS (which the client's
        // leaving ends), or sending "started".
        LeaveCase{"AtStarted", false, [](WsClient&, const WorkDir&) {}},
        // During the pause between removing and re-creating the capture inputs.
        LeaveCase{"DuringSelectWindowPause", false,
                  [](WsClient& client, const WorkDir& work) {
                    expect_started(client);
                    const std::size_t removals = requests_logged(work, "RemoveInput");
                    client.send_text(select_window(WINDOW.identifier()));
                    ASSERT_TRUE(wait_until(
                        [&] { return requests_logged(work, "RemoveInput") == removals + 3; }));
                  }},
        // While the detector loop grabs frames.
        LeaveCase{"WhileTheDetectorRuns", true,
                  [](WsClient& client, const WorkDir& work) {
                    expect_started(client);
                    client.send_text(select_window(WINDOW.identifier()));
                    client.receive_until(is_message("response", "select_window"));
                    client.send_text(R"({"name": "start_detector"})");
                    client.receive_until(is_message("response", "start_detector"));
                    const std::size_t grabs = requests_logged(work, "GetSourceScreenshot");
                    ASSERT_TRUE(wait_until(
                        [&] { return requests_logged(work, "GetSourceScreenshot") > grabs + 4; }));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
