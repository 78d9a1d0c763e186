// Capture end to end: "select_window" and "get_screenshot" through the real service, against the
// OBS stand-in.
#include "obs/capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "common/base64.hpp"
#include "support/next_client.hpp"
#include "support/processes.hpp"
#include "support/scenario.hpp"
#include "support/service.hpp"
#include "support/work_dir.hpp"
#include "support/ws_client.hpp"

namespace {

using namespace tds::testing;
using Lines = std::vector<std::string>;

// A request as "GetSourceScreenshot wincap10 png" and the like.
std::string summary_of(const boost::json::object& request) {
  std::string summary(request.at("requestType").as_string());
  if (const auto* data = request.if_contains("requestData"); data != nullptr && data->is_object()) {
    // Keys are appended in this order and absent ones skipped, so a request without data gives its
    // bare type. The expected strings in the tests depend on this order.
    for (const char* key : {"inputName", "sourceName", "imageFormat"})
      if (const auto* value = data->as_object().if_contains(key))
        summary += " " + std::string(value->as_string());
  }
  return summary;
}

// Reads the whole log from its start at each call, in the order written. Each line must be a
// complete JSON object, as parsing throws on anything else; a log that can't be opened gives an
// empty list.
std::vector<boost::json::object> logged_requests(const WorkDir& work) {
  std::vector<boost::json::object> requests;
  std::ifstream in(work.request_log());
  for (std::string line; std::getline(in, line);)
    requests.push_back(boost::json::parse(line).as_object());
  return requests;
}

// The requests about capture inputs that the stand-in logged (the connection check, the
// window-list inputs' preparation and the window polls left out).
Lines capture_requests(const WorkDir& work) {
  Lines requests;
  for (const auto& request : logged_requests(work)) {
    std::string summary = summary_of(request);
    // Matches by prefix: "CreateInput window_getter_game" is dropped, while "CreateInput game"
    // stays as a request of the selection.
    const bool connecting_or_polling =
        summary.starts_with("GetVersion") || summary.starts_with("GetSceneList") ||
        summary.starts_with("GetInputList") || summary.starts_with("CreateInput window_getter_") ||
        summary.starts_with("GetInputPropertiesListPropertyItems");
    if (!connecting_or_polling) requests.push_back(std::move(summary));
  }
  return requests;
}

// A screenshot that the stand-in answered, and the scene time of its answer.
struct Shot {
  std::string summary;
  double t;
};

// Keeps the log's order, on which the tests rely when they compare neighbouring shots.
std::vector<Shot> logged_shots(const WorkDir& work) {
  std::vector<Shot> shots;
  for (const auto& request : logged_requests(work))
    if (request.at("requestType") == "GetSourceScreenshot")
      shots.push_back({summary_of(request), request.at("t").to_number<double>()});
  return shots;
}

// The JPEG data URL that the stand-in makes of a uniformly coloured 1280x720 window (its default
// quality for compression quality -1 is 75).
std::string solid_jpeg_data_url(const cv::Scalar& color) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(".jpg", cv::Mat(720, 1280, CV_8UC3, color), bytes, {cv::IMWRITE_JPEG_QUALITY, 75});
  return "data:image/jpg;base64," + tds::base64_encode(bytes);
}

// What one "select_window" asks for, in order: the three inputs are removed before they are
// created, also at a connection's first selection. Tests copy this list and append the screenshots
// they expect.
const Lines SELECT_REQUESTS = {"RemoveInput wincap10", "RemoveInput wincap7", "RemoveInput game",
                               "CreateInput wincap10", "CreateInput wincap7", "CreateInput game"};

TEST(CaptureTest, GetScreenshotBeforeSelectWindowEndsTheConnection) {
  WorkDir work(scenario_json({SimWindow("Game")}));
  Service service(work);
  {
    // The inner scope destroys this client before the next one connects below.
    WsClient client(service.port());
    ASSERT_EQ(client.receive(), STARTED);
    client.send_text(R"({"name": "get_screenshot"})");
    ASSERT_TRUE(client.wait_closed());
    // Takes without waiting what arrived before the close; events may be among it, but no
    // response.
    while (const auto message = client.receive(std::chrono::milliseconds(0)))
      EXPECT_EQ(message->find(R"("type": "response")"), std::string::npos) << *message;
    EXPECT_TRUE(wait_until([&] { return obs_processes(work.path()).empty(); }));
  }
  // The failure is logged once the teardown is done, which may be after OBS has gone.
  EXPECT_TRUE(wait_until([&] {
    const Lines log = service.log_lines();
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& l) { return l.starts_with("Error: "); });
  }));

  const auto next = next_client(service);  // the server goes on serving
  EXPECT_EQ(next->receive(), STARTED);
}

TEST(CaptureTest, SelectWindowThenGetScreenshotGivesObsDataUrlUnchanged) {
  SimWindow game("Game");
  game.content = {{"kind", "solid"}, {"color", {40, 80, 120}}};
  WorkDir work(scenario_json({game}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  client.send_text(select_window(game.identifier()));
  const auto selected = client.receive_until(is_message("response", "select_window"));
  // Serializing the parsed message drops the service's own spacing, so this compares content and
  // key order, not the raw text.
  EXPECT_EQ(boost::json::serialize(selected),
            R"({"type":"response","name":"select_window","data":{}})");

  client.send_text(R"({"name": "get_screenshot"})");
  const auto answer = client.receive_until(is_message("response", "get_screenshot"));
  const std::string screenshot(answer.at("data").at("screenshot").as_string());
  // Equality of the whole string shows that the service neither decodes nor re-encodes the picture
  // on its way.
  EXPECT_EQ(screenshot, solid_jpeg_data_url({40, 80, 120}));
  const auto payload = tds::base64_decode(screenshot.substr(screenshot.find(',') + 1));
  EXPECT_EQ(cv::imdecode(payload, cv::IMREAD_COLOR).size(), cv::Size(1280, 720));

  // The coloured window passes the png test on "wincap10", so no other input is tested and the jpg
  // comes from the same one.
  Lines expected = SELECT_REQUESTS;
  expected.insert(expected.end(),
                  {"GetSourceScreenshot wincap10 png", "GetSourceScreenshot wincap10 jpg"});
  EXPECT_EQ(capture_requests(work), expected);
}

// No simulated window has this identifier, so every input stays black. The selection is answered
// nevertheless, and the screenshot is a black frame rather than an error.
TEST(CaptureTest, UnlistedWindowIsSelectedAllTheSameAndItsBlankPictureComesFromWincap10) {
  WorkDir work(scenario_json({SimWindow("Game")}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);

  client.send_text(select_window("Nobody:Nothing:none.exe"));
  client.receive_until(is_message("response", "select_window"));
  client.send_text(R"({"name": "get_screenshot"})");
  const auto answer = client.receive_until(is_message("response", "get_screenshot"));
  EXPECT_EQ(answer.at("data").at("screenshot").as_string(),
            solid_jpeg_data_url(cv::Scalar::all(0)));

  Lines expected = SELECT_REQUESTS;
  // All three inputs are tested in grab order, which differs from the order of their creation,
  // before the frame falls back to the first.
  expected.insert(expected.end(),
                  {"GetSourceScreenshot wincap10 png", "GetSourceScreenshot game png",
                   "GetSourceScreenshot wincap7 png", "GetSourceScreenshot wincap10 jpg"});
  EXPECT_EQ(capture_requests(work), expected);
}

// A visual novel whose first line stays complete for an hour, with `extra` settings.
SimWindow held_novel(const std::string& title, const boost::json::object& extra) {
  SimWindow window(title);
  window.size = {640, 360};
  window.content = {{"kind", "visual_novel"}, {"seed", 1}, {"typing_speed", 1000},
                    {"hold", 3600},           {"gap", 0},  {"ui_desc", false}};
  // Comes after the defaults, so a key in `extra` replaces the one set above and a new key is
  // added.
  for (const auto& [key, value] : extra) window.content[key] = value;
  return window;
}

// The three windows share one seed and differ in their cursor settings alone, so equal screenshots
// mean that no cursor was captured. `own` guards against a comparison that would pass whatever was
// drawn.
TEST(CaptureTest, CapturesLeaveTheSystemCursorOutButNotAGamesOwn) {
  const SimWindow plain = held_novel("Plain", {});
  const SimWindow system = held_novel("System", {{"cursor", "resting"}});
  const SimWindow own = held_novel("Own", {{"cursor", "resting"}, {"software_cursor", true}});
  WorkDir work(scenario_json({plain, system, own}));
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);
  // The window's screenshot once it stands still for a second: its line is complete.
  const auto still_screenshot = [&](const SimWindow& window) {
    client.send_text(select_window(window.identifier()));
    client.receive_until(is_message("response", "select_window"));
    // Starts empty, so the first shot can't match and at least two are taken.
    std::string previous;
    // Two equal shots a second apart end the loop. After 30 tries without a match the last shot is
    // returned, and the comparisons below decide.
    for (int i = 0; i < 30; ++i) {
      client.send_text(R"({"name": "get_screenshot"})");
      std::string shot(client.receive_until(is_message("response", "get_screenshot"))
                           .at("data")
                           .at("screenshot")
                           .as_string());
      if (shot == previous) break;
      previous = std::move(shot);
      std::this_thread::sleep_for(1s);
    }
    return previous;
  };
  const std::string bare = still_screenshot(plain);
  EXPECT_EQ(still_screenshot(system), bare) << "the system's cursor is left out";
  EXPECT_NE(still_screenshot(own), bare) << "a cursor the game draws is its picture";
}

// Selects `window`, starts the detector and lets it run until the stand-in's screenshots satisfy
// `done` (two minutes at most), then stops it; returns the screenshots.
std::vector<Shot> detect_until(WsClient& client, const WorkDir& work, const SimWindow& window,
                               const std::function<bool(const std::vector<Shot>&)>& done) {
  client.send_text(select_window(window.identifier()));
  client.receive_until(is_message("response", "select_window"));
  client.send_text(R"({"name": "start_detector"})");
  client.receive_until(is_message("response", "start_detector"), 60s);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // Reads the log anew each round. The receive paces the loop and takes in the messages that the
  // running detector sends.
  while (!done(logged_shots(work)) && std::chrono::steady_clock::now() < deadline)
    client.receive(200ms);
  client.send_text(R"({"name": "stop_detector"})");
  client.receive_until(is_message("response", "stop_detector"), 60s);
  // Read once more after the stop, so the result can hold shots later than those that satisfied
  // `done`.
  return logged_shots(work);
}

std::size_t count_of(const std::vector<Shot>& shots, std::string_view summary) {
  return std::count_if(shots.begin(), shots.end(),
                       [&](const Shot& shot) { return shot.summary == summary; });
}

// A png request tests whether an input delivers a picture, a jpg request fetches the frame itself.
const std::string PNG_10 = "GetSourceScreenshot wincap10 png";
const std::string JPG_10 = "GetSourceScreenshot wincap10 jpg";
const std::string PNG_GAME = "GetSourceScreenshot game png";
const std::string JPG_GAME = "GetSourceScreenshot game jpg";

TEST(CaptureTest, CaptureCheckZeroTestsTheInputsBeforeEveryFrame) {
  const SimWindow window("Game");
  WorkDir work(scenario_json({window}), {.startup_delay = 0.0, .with_model = true});
  Service service(work, {"--capture-check", "0"});
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);
  const auto shots = detect_until(client, work, window, [](const std::vector<Shot>& shots) {
    return count_of(shots, JPG_10) >= 12;
  });
  // Twelve frames, each with a test before it, make at least 24 shots.
  ASSERT_GE(shots.size(), 24u);
  // Walks in pairs of test and frame; a last test whose frame was never fetched because of the
  // stop is left out.
  for (std::size_t i = 0; i + 1 < shots.size(); i += 2) {
    EXPECT_EQ(shots[i].summary, PNG_10) << i;
    EXPECT_EQ(shots[i + 1].summary, JPG_10) << i;
  }
}

// The window is seen by game capture all along, and by "wincap10" (first in the grab order) only
// from scene time 8 s on, as a game capture that hooks late the other way round. The detector's
// frames come from "game", with one test of "wincap10" per check interval and nothing else, then
// from "wincap10" within a check interval of its picture's coming.
TEST(CaptureTest, KeptInputIsLeftForAnEarlierOneThatStartsDelivering) {
  constexpr double COMES = 8;
  // Taken from the default setting, since this service is started without "--capture-check".
  const double interval =
      std::chrono::duration<double>(tds::DEFAULT_CAPTURE_CHECK_INTERVAL).count();
  SimWindow window("Game");
  window.lists = {"window_getter_game"};
  auto scenario = boost::json::parse(scenario_json({window})).as_object();
  // The game capture sees the window from the start, the window capture with method 2 from `COMES`
  // on.
  scenario["windows"].as_array()[0].as_object()["visible_to"] = {
      "game_capture", {{"capture", "window_capture_method_2"}, {"from", COMES}}};
  WorkDir work(boost::json::serialize(scenario), {.startup_delay = 0.0, .with_model = true});
  Service service(work);
  WsClient client(service.port());
  ASSERT_EQ(client.receive(), STARTED);
  const auto shots = detect_until(client, work, window, [&](const std::vector<Shot>& shots) {
    // Gives up at scene time 68 s if "wincap10" never takes over; the assertion on `moved` then
    // reports it.
    return count_of(shots, JPG_10) >= 5 || (!shots.empty() && shots.back().t > COMES + 60);
  });
  ASSERT_GE(shots.size(), 3u);
  // The order below needs a first pass made while "wincap10" was still blank. A start slower than
  // 8 s can't show the change, so the test is skipped instead of failed.
  if (shots.front().t >= COMES) GTEST_SKIP() << "the first frame came after wincap10's picture";
  EXPECT_EQ(shots[0].summary, PNG_10);
  EXPECT_EQ(shots[1].summary, PNG_GAME);
  EXPECT_EQ(shots[2].summary, JPG_GAME);

  const auto moved = std::find_if(shots.begin(), shots.end(),
                                  [](const Shot& shot) { return shot.summary == JPG_10; });
  ASSERT_TRUE(moved != shots.end()) << "no frame from wincap10";
  // The interval is counted from the test that chose "game". `longest_gap` measures how far apart
  // requests came on this machine, for the time limit below.
  double last_check = shots[1].t, longest_gap = 0;
  for (auto shot = shots.begin() + 3; shot != moved; ++shot) {
    longest_gap = std::max(longest_gap, shot->t - (shot - 1)->t);
    if (shot->summary == JPG_GAME) continue;
    ASSERT_EQ(shot->summary, PNG_10) << "at " << shot->t;
    EXPECT_GE(shot->t - last_check, interval - 0.1) << "at " << shot->t;
    last_check = shot->t;
  }
  EXPECT_EQ((moved - 1)->summary, PNG_10);
  // A test just before the picture comes puts the next one an interval later. That test and its
  // frame may each be late by a gap, and 0.5 s is spare. With an interval of 2 s and gaps of 0.3
  // s, the limit would be 8 + 2 + 0.6 + 0.5 = 11.1 s.
  EXPECT_LE(moved->t, COMES + interval + 2 * longest_gap + 0.5);
  // The first input in grab order has no earlier one to test, so frames follow each other without
  // any png between them.
  for (auto shot = moved; shot != shots.end(); ++shot) EXPECT_EQ(shot->summary, JPG_10);
}

}  // namespace
