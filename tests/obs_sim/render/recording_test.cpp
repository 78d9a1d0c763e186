// Recorded windows: which frame a scene time shows, the decoder's way through the file, scaling,
// and the truth track turned into panels per pass.
#include "render/recording.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <fstream>
#include <limits>

#include "obs_sim/test_recording.hpp"
#include "support/temp_dir.hpp"

namespace obs_sim {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using obs_sim_test::recording_level;

// Tests the window content directly, without a simulator process. The fixture writes a video of 20
// frames at ten per second, each with its own grey level on the left and the inverse on the right,
// so frame_shown can read the frame number back from a rendered picture. render answers for a
// scene time, and panels_until lists the truth panels that have appeared before one. The truth
// track is a .truth.jsonl file beside the video and is checked when the content is made, so tests
// that replace it write the file first and call make afterwards.
constexpr double NEVER = std::numeric_limits<double>::infinity();

// Bad descriptions and bad truth tracks already throw here, before anything is rendered.
std::unique_ptr<WindowContent> make(const fs::path& video, cv::Size size, bool loop = true) {
  return make_window_content({{"kind", "recording"}, {"path", video.string()}, {"loop", loop}},
                             size);
}

double mean_level(const cv::Mat& picture, double from, double to) {
  const int w = picture.cols;
  return cv::mean(picture.colRange(static_cast<int>(w * from), static_cast<int>(w * to)))[0];
}

// The frame a picture shows, told by the grey levels of its halves (a codec's shift of both
// cancels out); -1 when the right half is not the left's inverse.
int frame_shown(const cv::Mat& picture) {
  // The ranges leave out the outer edges and the middle, where scaling and compression blur the
  // levels.
  const double left = mean_level(picture, 0.1, 0.4), right = mean_level(picture, 0.6, 0.9);
  if (std::abs(left + right - 255) > 12) return -1;
  // For frame 3 the left is 36 above the level of frame 0 and the right is 255 minus that. Half of
  // left - right + 255 is then the left level again, and 36 / 12 gives 3.
  return static_cast<int>(std::lround(((left - right + 255) / 2 - recording_level(0)) / 12));
}

class RecordedWindow : public ::testing::Test {
 protected:
  // Must stay declared before video_, whose initialiser writes into this directory.
  tds::testing::TempDir dir_{"obs-sim-recording-"};
  fs::path video_ = obs_sim_test::write_recording(dir_.path());
};

TEST_F(RecordedWindow, SceneTimePicksTheFrameLoopingOrHoldingTheLast) {
  // Looping wraps after 2 s: 7.95 is 1.95 s into the fourth pass and shows frame 19. A time before
  // the start shows frame 0. Played once, 2.0 and later hold frame 19.
  const struct {
    bool loop;
    double t;
    int frame;
  } cases[] = {
      {true, 0.0, 0},  {true, 0.05, 0},  {true, 0.1, 1},   {true, 1.3, 13},  {true, 1.99, 19},
      {true, 2.0, 0},  {true, 2.3, 3},   {true, 0.7, 7},   {true, 7.95, 19}, {true, -1, 0},
      {false, 0.0, 0}, {false, 1.9, 19}, {false, 2.0, 19}, {false, 0.4, 4},  {false, 600, 19},
  };
  // Both contents are used for several cases, so a smaller time after a larger one also makes the
  // decoder go back.
  const auto looping = make(video_, {64, 48}, true);
  const auto once = make(video_, {64, 48}, false);
  for (const auto& c : cases) {
    const auto& content = c.loop ? looping : once;
    // Checks the choice of the frame apart from the decoding, which the next check covers. The
    // cast to a reference throws if the factory made another kind of content.
    EXPECT_EQ(dynamic_cast<const Recording&>(*content).frame_at(c.t), c.frame)
        << "loop " << c.loop << " t " << c.t;
    EXPECT_EQ(frame_shown(content->render(c.t)), c.frame) << "loop " << c.loop << " t " << c.t;
  }
}

// MJPG in AVI (OpenCV's own reader) and MPEG-4 (FFmpeg's, with frames that depend on others).
TEST_F(RecordedWindow, DecoderReadsOnSeeksBackAndJumpsAhead) {
  const auto mpeg4 = obs_sim_test::write_recording(dir_.path(), "recording.mp4", "", "mp4v");
  std::vector<int> frames;
  // The video is first read straight through from frame 0 to 19, then the jumps below begin.
  for (int i = 0; i < 20; ++i) frames.push_back(i);
  // back, back again, ahead (read through), the next, two ahead, the start, the end (sought)
  for (int i : {5, 3, 12, 13, 15, 0, 19, 19, 4}) frames.push_back(i);
  for (const auto& video : {video_, mpeg4}) {
    // One content serves the whole list, because the decoder's position after one frame is what
    // makes the next a step, a jump or a way back.
    const auto content = make(video, {64, 48});
    for (const int frame : frames)
      EXPECT_EQ(frame_shown(content->render(frame / 10.0)), frame) << video.filename();
  }
}

TEST_F(RecordedWindow, PictureIsScaledToTheWindow) {
  // Covers the video's own size, larger and smaller windows, and shapes with other proportions
  // than the video.
  for (const cv::Size size : {cv::Size(64, 48), cv::Size(128, 96), cv::Size(32, 24),
                              cv::Size(1280, 720), cv::Size(100, 20)}) {
    const cv::Mat picture = make(video_, size)->render(0.7);
    ASSERT_EQ(picture.size(), size);
    ASSERT_EQ(picture.type(), CV_8UC3);
    // frame_shown measures at fractions of the width, so the same frame number is expected at
    // every size.
    EXPECT_EQ(frame_shown(picture), 7) << size;
  }
}

TEST_F(RecordedWindow, TruthPanelsAreScaledAndRepeatedEachPass) {
  struct Expected {
    int index;
    const char* class_name;
    double shown, complete, left;
    cv::Rect2d box;
  };
  // In a 128x96 window (twice the video's size); a pass lasts 2 s.
  const cv::Rect2d dialogue(16, 8, 64, 32), desc(8, 60, 112, 28);
  // ASSERT_EQ leaves only this lambda when the sizes differ, which keeps the loop from reading
  // past the shorter list; the test itself goes on.
  const auto check = [](const std::vector<PanelTruth>& panels,
                        const std::vector<Expected>& expected) {
    ASSERT_EQ(panels.size(), expected.size());
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const auto& p = panels[i];
      const auto& e = expected[i];
      EXPECT_EQ(p.index, e.index) << i;
      EXPECT_EQ(p.class_name, e.class_name) << i;
      EXPECT_DOUBLE_EQ(p.shown_at, e.shown) << i;
      EXPECT_DOUBLE_EQ(p.complete_at, e.complete) << i;
      EXPECT_DOUBLE_EQ(p.left_at, e.left) << i;
      // Exact comparison works because the coordinates are whole numbers doubled by the scaling.
      EXPECT_EQ(p.box, e.box) << i;
    }
  };
  const auto looping = make(video_, {128, 96}, true);
  // The limit is exclusive: a panel shown at 0.2 is not yet listed for 0.2.
  check(looping->panels_until(0.2), {});
  // The third pass starts at 4 s, so its dialogue is panel 4, shown at 4.2. Its left time of 4.9
  // is given although it lies beyond the 4.5 asked for.
  check(looping->panels_until(4.5), {
                                        {0, "dialogue", 0.2, 0.5, 0.9, dialogue},
                                        {1, "ui-desc", 1.0, 1.4, 2.0, desc},
                                        {2, "dialogue", 2.2, 2.5, 2.9, dialogue},
                                        {3, "ui-desc", 3.0, 3.4, 4.0, desc},
                                        {4, "dialogue", 4.2, 4.5, 4.9, dialogue},
                                    });
  // At 1.1 s the first pass has shown both of its panels, whose text lines are scaled like the
  // boxes.
  const auto panels = looping->panels_until(1.1);
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0].lines, (std::vector<cv::Rect2d>{{20, 12, 40, 12}}));
  EXPECT_EQ(panels[1].lines, (std::vector<cv::Rect2d>{{12, 64, 80, 8}, {12, 76, 60, 8}}));

  // Played once, the last frame is held: the description never leaves.
  check(make(video_, {128, 96}, false)->panels_until(600),
        {{0, "dialogue", 0.2, 0.5, 0.9, dialogue}, {1, "ui-desc", 1.0, 1.4, NEVER, desc}});
}

TEST_F(RecordedWindow, TimesPastTheVideosEndNeverHappen) {
  // Replaces the track that the fixture wrote. replace_extension changes the path it is called on,
  // hence the copy of video_, and the temporary stream closes the file before make reads it.
  std::ofstream(fs::path(video_).replace_extension(".truth.jsonl"))
      << R"({"panel": 0, "class": "dialogue", "shown_at": 1.5, "complete_at": 2.5, "left_at": 3, "box": [0, 0, 8, 8], "lines": []})"
      << "\n"
      << R"({"panel": 1, "class": "dialogue", "shown_at": 2.5, "complete_at": 2.6, "box": [0, 0, 8, 8], "lines": []})"
      << "\n";
  for (const bool loop : {true, false}) {
    const auto panels = make(video_, {64, 48}, loop)->panels_until(2.0);
    // Panel 1 would appear at 2.5 s, after the video's 2 s, so it is left out in both modes.
    ASSERT_EQ(panels.size(), 1u);
    // The completion at 2.5 s lies past the end as well, and looping does not carry it into the
    // next pass.
    EXPECT_EQ(panels[0].complete_at, NEVER);
    // The end of a looping pass takes the panel away at 2.0, before its own time of 3. With the
    // last frame held it stays for good.
    EXPECT_EQ(panels[0].left_at, loop ? 2.0 : NEVER);
  }
}

TEST_F(RecordedWindow, APanelWithoutCompletionNeverCompletes) {
  // an empty box held on screen, or a line that left while typing
  std::ofstream(fs::path(video_).replace_extension(".truth.jsonl"))
      << R"({"panel": 0, "class": "dialogue", "shown_at": 0.2, "left_at": 0.9, "box": [0, 0, 8, 8], "lines": []})"
      << "\n";
  // Asked for a time after the panel left at 0.9: panels that are gone are still listed.
  const auto panels = make(video_, {64, 48}, false)->panels_until(1.0);
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].complete_at, NEVER);
  EXPECT_DOUBLE_EQ(panels[0].left_at, 0.9);
}

TEST_F(RecordedWindow, WithoutTruthTrackThereAreNoPanels) {
  const auto bare = obs_sim_test::write_recording(dir_.path(), "bare.avi", "");
  const auto content = make(bare, {64, 48});
  // A video without a track still plays as usual.
  EXPECT_EQ(frame_shown(content->render(0.3)), 3);
  EXPECT_TRUE(content->panels_until(100).empty());
}

TEST_F(RecordedWindow, BadDescriptionsAndFilesAreRejected) {
  // A file that exists and has a video's extension but cannot be decoded as one.
  std::ofstream(dir_.path() / "text.avi") << "not a video\n";
  const std::string video = video_.string(), missing = (dir_.path() / "missing.avi").string(),
                    text = (dir_.path() / "text.avi").string();
  // In turn: no path, a path that is not a string, a loop that is not a boolean, an unknown key, a
  // missing file, a file that is no video and a directory.
  const json::object descriptions[] = {
      {{"kind", "recording"}},
      {{"kind", "recording"}, {"path", 5}},
      {{"kind", "recording"}, {"path", video}, {"loop", "yes"}},
      {{"kind", "recording"}, {"path", video}, {"speed", 2}},
      {{"kind", "recording"}, {"path", missing}},
      {{"kind", "recording"}, {"path", text}},
      {{"kind", "recording"}, {"path", dir_.path().string()}},
  };
  for (const auto& d : descriptions)
    EXPECT_THROW(make_window_content(d, {64, 48}), std::invalid_argument) << json::serialize(d);
}

TEST_F(RecordedWindow, MalformedTruthLinesAreRejectedByNumber) {
  // Valid fields shared by several cases, so that such a line is wrong in one place only.
  const char* good = R"("class": "dialogue", "shown_at": 1, "complete_at": 2, "left_at": 3)";
  // The cases cover broken JSON, a wrong type, an unknown class, a missing field, times that are
  // negative or out of order, a box with three numbers or no width, and an unknown key. A panel
  // that leaves at the moment it is shown is refused too.
  const std::string lines[] = {
      R"(not json)",
      R"([0, 1])",
      R"({"panel": "a", )" + std::string(good) + R"(, "box": [0, 0, 8, 8], "lines": []})",
      R"({"panel": 0, "class": "speech", "shown_at": 1, "complete_at": 2, "box": [0, 0, 8, 8], "lines": []})",
      R"({"panel": 0, "class": "dialogue", "complete_at": 2, "box": [0, 0, 8, 8], "lines": []})",
      R"({"panel": 0, "class": "dialogue", "shown_at": 2, "complete_at": 1, "box": [0, 0, 8, 8], "lines": []})",
      R"({"panel": 0, "class": "dialogue", "shown_at": 2, "complete_at": 2, "left_at": 2, "box": [0, 0, 8, 8], "lines": []})",
      R"({"panel": 0, "class": "dialogue", "shown_at": -1, "complete_at": 2, "box": [0, 0, 8, 8], "lines": []})",
      R"({"panel": 0, )" + std::string(good) + R"(, "box": [0, 0, 8], "lines": []})",
      R"({"panel": 0, )" + std::string(good) + R"(, "box": [0, 0, 0, 8], "lines": []})",
      R"({"panel": 0, )" + std::string(good) + R"(, "box": [0, 0, 8, 8]})",
      R"({"panel": 0, )" + std::string(good) +
          R"(, "box": [0, 0, 8, 8], "lines": [[0, 0, "8", 8]]})",
      R"({"panel": 0, )" + std::string(good) + R"(, "box": [0, 0, 8, 8], "lines": [], "left": 4})",
  };
  const auto track = fs::path(video_).replace_extension(".truth.jsonl");
  for (const auto& line : lines) {
    std::ofstream(track) << R"({"video": "recording.avi"})"
                         << "\n"
                         << line << "\n";
    // Only invalid_argument is caught; an exception of another type leaves the loop and fails the
    // test.
    try {
      make(video_, {64, 48});
      // Records the failure without throwing, so the remaining lines are still tried.
      ADD_FAILURE() << "accepted: " << line;
    } catch (const std::invalid_argument& e) {
      // The message has to give the number of the bad line, counted from 1 with the header
      // included.
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace obs_sim
