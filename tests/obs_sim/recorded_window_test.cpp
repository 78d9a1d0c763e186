// A window that replays a recorded video: obs-sim serves its frames and writes the panels of its
// truth track to the truth log, pass after pass.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "common/base64.hpp"
#include "obs_sim/test_recording.hpp"
#include "obs_sim/test_scenario.hpp"
#include "support/obs_ws_client.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace obs_sim_test {
namespace {

using namespace tds::testing;

namespace json = boost::json;

// Runs obs-sim with a single replaying window and compares both of its outputs with the known
// recording: a screenshot fetched over the WebSocket and the panel lines of the truth log. The log
// is polled until a panel of the second pass appears, by which time the first pass must be
// complete in it. find_event and t_of then pick single lines and their times out of that copy of
// the log. The second test covers the failure path, where a missing video ends the process.
constexpr const char* RECORDED_ID = "Replay:VNWindow:game.exe";

// Returns the first matching line, or null if there is none. The pointer leads into the log passed
// in, so that vector must stay alive and unchanged while the result is used.
const json::object* find_event(const std::vector<json::object>& log, const char* event, int panel) {
  for (const auto& line : log) {
    // Looked up with if_contains because at() would throw on a line without a window. The panel is
    // read last, and only on lines of this window with the right event.
    const auto* window = line.if_contains("window");
    if (window && *window == RECORDED_ID && line.at("event") == event && line.at("panel") == panel)
      return &line;
  }
  return nullptr;
}

// The line must not be null. to_number also accepts a time that was written as a whole number.
double t_of(const json::object* line) {
  return line->at("t").to_number<double>();
}

TEST(ObsSimRecordedWindow, ServesTheVideoAndLogsItsPanelsEachPass) {
  TempDir dir("obs-sim-recording-");
  const auto video = write_recording(dir.path());
  auto replay = window("Replay", "VNWindow", "game.exe", {"window_getter_10"},
                       {"window_capture_method_2"}, {}, {128, 96});
  // The window is 128x96, twice the size of the video, so the boxes in the log are those of the
  // track multiplied by two.
  replay["content"] = json::object{{"kind", "recording"}, {"path", video.string()}};
  SimProcess sim({.scenario = {{"windows", json::array{replay}}}});
  sim.wait_listening();

  ObsWsClient client(sim.port());
  client.identify(std::nullopt);
  const auto created =
      client.request("CreateInput", json::object{{"sceneName", "Scene"},
                                                 {"inputName", "capture"},
                                                 {"inputKind", "window_capture"},
                                                 {"inputSettings", {{"window", RECORDED_ID}}}});
  ASSERT_EQ(created.at("requestStatus").at("code"), 100) << json::serialize(created);
  const auto shot = client.request("GetSourceScreenshot",
                                   json::object{{"sourceName", "capture"}, {"imageFormat", "png"}});
  // The image comes as a data URL, and the base64 part starts after the comma.
  const std::string url(shot.at("responseData").at("imageData").as_string());
  const cv::Mat picture =
      cv::imdecode(tds::base64_decode(url.substr(url.find(',') + 1)), cv::IMREAD_COLOR);
  // Checked first, because cutting the rectangles below out of a smaller picture would throw.
  ASSERT_EQ(picture.size(), cv::Size(128, 96));
  // Some frame of the video: a grey level on the left, its inverse on the right.
  const double left = cv::mean(picture(cv::Rect(8, 8, 48, 80)))[0];
  // Both rectangles keep 8 pixels away from the picture's edge and from the middle at x = 64,
  // where scaling and compression mix the two halves.
  const double right = cv::mean(picture(cv::Rect(72, 8, 48, 80)))[0];
  EXPECT_NEAR(left + right, 255, 6);
  // Neighbouring frames differ by 12 grey levels: a left half 36 above the level of frame 0 gives
  // 3.
  const double frame = (left - recording_level(0)) / 12;
  // Which frame is showing depends on timing, so only a value near a whole number is required. 0.3
  // of a frame is 3.6 grey levels.
  EXPECT_NEAR(frame, std::round(frame), 0.3);

  // Up to the second pass's dialogue (panel 2 at 2.2 s).
  std::vector<json::object> log;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The assignment inside the condition keeps the last log read, and all checks below work on that
  // copy.
  while (!find_event(log = sim.truth_log(), "panel_shown", 2)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second pass never began";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const struct {
    int panel;
    const char* class_name;
    // Seconds of scene time in the first pass.
    double shown, complete, left;
    json::array box;
  } expected[] = {
      {0, "dialogue", 0.2, 0.5, 0.9, {16.0, 8.0, 64.0, 32.0}},
      {1, "ui-desc", 1.0, 1.4, 2.0, {8.0, 60.0, 112.0, 28.0}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.panel);
    const auto* shown = find_event(log, "panel_shown", e.panel);
    const auto* complete = find_event(log, "panel_complete", e.panel);
    const auto* left = find_event(log, "panel_left", e.panel);
    // Stops at a missing line, because the checks below dereference all three pointers.
    ASSERT_TRUE(shown && complete && left);
    EXPECT_DOUBLE_EQ(t_of(shown), e.shown);
    EXPECT_DOUBLE_EQ(t_of(complete), e.complete);
    EXPECT_DOUBLE_EQ(t_of(left), e.left);
    EXPECT_EQ(shown->at("class"), e.class_name);
    EXPECT_EQ(shown->at("window_size"), (json::array{128, 96}));
    EXPECT_EQ(shown->at("box"), e.box);
    EXPECT_EQ(complete->at("box"), e.box);
  }
  EXPECT_EQ(find_event(log, "panel_complete", 0)->at("lines"),
            (json::array{json::array{20.0, 12.0, 40.0, 12.0}}));
  // Numbering goes on over the passes: panel 2 is panel 0 again, one pass of 2 s later, so 0.2
  // becomes 2.2.
  EXPECT_DOUBLE_EQ(t_of(find_event(log, "panel_shown", 2)), 2.2);
  EXPECT_EQ(find_event(log, "panel_shown", 2)->at("box"), expected[0].box);
}

TEST(ObsSimRecordedWindow, MissingVideoStopsTheScenarioNamingThePath) {
  TempDir dir("obs-sim-recording-");
  auto replay = window("Replay", "VNWindow", "game.exe", {"window_getter_10"},
                       {"window_capture_method_2"}, {}, {128, 96});
  // The directory exists and only the file in it does not, so the path itself is the sole reason
  // to stop.
  replay["content"] =
      json::object{{"kind", "recording"}, {"path", (dir.path() / "missing.avi").string()}};
  SimProcess sim({.scenario = {{"windows", json::array{replay}}}});
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(30)), 1);
  EXPECT_NE(sim.error_output().find("recording \"path\""), std::string::npos) << sim.error_output();
}

}  // namespace
}  // namespace obs_sim_test
