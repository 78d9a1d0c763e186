// The committed models/tarnuv5n.onnx, loaded through the detection runtime, must find the dialogue
// boxes and their text lines in fixed visual-novel frames of the OBS stand-in, and in frames of a
// real engine (Ren'Py, in the two looks that training never saw, replayed from fixtures/ with
// their truth tracks), with boxes close to the ground truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "render/visual_novel.hpp"
#include "render/window_content.hpp"
#include "text_detector/runtime/tracking_model.hpp"

namespace {

constexpr int IMGSZ = 480;
constexpr float CONFIDENCE = 0.4f;  // what the detector loop passes
constexpr double PANEL_IOU = 0.75;
constexpr double LINE_IOU = 0.5;
constexpr double SCENE_SECONDS = 60;  // long enough for several dialogues

std::filesystem::path source_dir() {
  const char* root = std::getenv("TDS_SOURCE_DIR");
  return root ? root : ".";
}

std::filesystem::path model_file() {
  return source_dir() / "models" / "tarnuv5n.onnx";
}

// The scene description with "@SOURCE@" standing for the source folder.
boost::json::object scene_of(std::string scene) {
  const std::string mark = "@SOURCE@";
  if (const auto at = scene.find(mark); at != std::string::npos)
    scene.replace(at, mark.size(), source_dir().string());
  return boost::json::parse(scene).as_object();
}

double iou(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  return inter / (a.area() + b.area() - inter);
}

struct Truth {
  std::string class_name;
  cv::Rect2d box;  // in the 480x480 model image
};

struct Frame {
  cv::Mat image;  // 480x480
  std::vector<Truth> truth;
};

struct Hold {
  double complete, left;  // every panel of the dialogue complete, and gone
};

// The hold of the scene's `dialogue`th dialogue: from its last panel's completion to its leaving.
Hold hold_of(const obs_sim::WindowContent& content, int dialogue) {
  std::vector<obs_sim::PanelTruth> panels = content.panels_until(SCENE_SECONDS);
  // a dialogue's panels share one leave time; find the n-th distinct one
  std::vector<double> leaves;
  for (const auto& p : panels)
    if (leaves.empty() || leaves.back() != p.left_at) leaves.push_back(p.left_at);
  const double left = leaves.at(dialogue);
  double complete = 0;
  for (const auto& p : panels)
    if (p.left_at == left) complete = std::max(complete, p.complete_at);
  return {complete, left};
}

cv::Mat model_image(const obs_sim::WindowContent& content, double t) {
  cv::Mat image;
  cv::resize(content.render(t), image, cv::Size(IMGSZ, IMGSZ));
  return image;
}

// The frame halfway through the hold of the scene's `dialogue`th dialogue, squeezed to 480x480
// as the detector loop does, with every shown panel complete; its panels and lines as truth.
Frame render_frame(const boost::json::object& scene, cv::Size window, int dialogue) {
  auto content = obs_sim::make_window_content(scene, window);
  const Hold hold = hold_of(*content, dialogue);
  const double t = (hold.complete + hold.left) / 2;

  Frame frame;
  frame.image = model_image(*content, t);
  const double sx = double(IMGSZ) / window.width, sy = double(IMGSZ) / window.height;
  auto scale = [&](const cv::Rect2d& r) {
    return cv::Rect2d(r.x * sx, r.y * sy, r.width * sx, r.height * sy);
  };
  for (const auto& p : content->panels_until(t)) {
    if (p.shown_at > t || p.left_at <= t) continue;
    EXPECT_LE(p.complete_at, t) << "a shown panel is still typing";
    frame.truth.push_back({p.class_name, scale(p.box)});
    for (const auto& line : p.lines) frame.truth.push_back({"line", scale(line)});
  }
  return frame;
}

struct Case {
  const char* name;
  const char* scene;  // JSON description of the window content
  cv::Size window;
  int dialogue;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ModelRegression : public ::testing::TestWithParam<Case> {};

cv::Rect2d rect_of(const tds::Detection& d) {
  const tds::runtime::Box& b = d.found.box;
  return {b.x1, b.y1, b.width(), b.height()};
}

TEST_P(ModelRegression, FindsEveryPanelAndLineOfTheFrame) {
  const Case& c = GetParam();
  const Frame frame = render_frame(scene_of(c.scene), c.window, c.dialogue);
  ASSERT_FALSE(frame.truth.empty());

  auto model = tds::load_tracking_model(model_file(), "detect");
  const auto result = model->track(frame.image, CONFIDENCE);
  const auto& names = result.names;
  ASSERT_EQ(names, (std::vector<std::string>{"dialogue", "ui-desc", "line"}));

  auto best_match = [&](const std::string& class_name, const cv::Rect2d& box) {
    double best = 0;
    for (const auto& d : result.detections)
      if (names.at(d.found.class_id) == class_name) best = std::max(best, iou(box, rect_of(d)));
    return best;
  };
  for (const auto& truth : frame.truth) {
    const double needed = truth.class_name == "line" ? LINE_IOU : PANEL_IOU;
    EXPECT_GE(best_match(truth.class_name, truth.box), needed)
        << truth.class_name << " at " << truth.box << " not found";
  }
  // No panel where the frame shows none. A description panel that is also scored as a dialogue
  // box (the two look alike) is not one: the tools' operating-point count measures that rate.
  for (const auto& d : result.detections) {
    if (names.at(d.found.class_id) == "line") continue;
    const cv::Rect2d box = rect_of(d);
    double best = 0;
    for (const auto& truth : frame.truth)
      if (truth.class_name != "line") best = std::max(best, iou(box, truth.box));
    EXPECT_GE(best, 0.5) << names.at(d.found.class_id) << " detected at " << box
                         << " where there is no panel";
  }
}

INSTANTIATE_TEST_SUITE_P(
    StandInFrames, ModelRegression,
    ::testing::Values(
        Case{"classic",
             R"({"kind": "visual_novel", "seed": 11, "style": "classic"})",
             {1280, 720},
             0},
        Case{"classic_later",
             R"({"kind": "visual_novel", "seed": 11, "style": "classic"})",
             {1280, 720},
             2},
        Case{"japanese",
             R"({"kind": "visual_novel", "seed": 23, "style": "modern", "language": "japanese"})",
             {1280, 720},
             1},
        Case{"with_descriptions",
             R"({"kind": "visual_novel", "seed": 5, "style": "cinematic", "ui_desc": true})",
             {1280, 720},
             0},
        Case{"small_window",
             R"({"kind": "visual_novel", "seed": 37, "style": "paper"})",
             {800, 600},
             0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Frames recorded from Ren'Py by tools/renpy_frames, one second each (played in a loop, so that
// the last one leaves too).
INSTANTIATE_TEST_SUITE_P(
    RealEngineFrames, ModelRegression,
    ::testing::Values(
        Case{
            "slate",
            R"({"kind": "recording", "path": "@SOURCE@/tests/text_detector/model/fixtures/slate.avi"})",
            {1280, 720},
            0},
        Case{
            "slate_with_description",
            R"({"kind": "recording", "path": "@SOURCE@/tests/text_detector/model/fixtures/slate.avi"})",
            {1280, 720},
            1},
        Case{
            "sakura_cjk",
            R"({"kind": "recording", "path": "@SOURCE@/tests/text_detector/model/fixtures/sakura_cjk.avi"})",
            {1024, 768},
            0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A line whose text is complete must keep the area of its box from frame to frame, also while
// the lines after it still type: the collection compares areas against 5 %, and a box that
// wanders by that much unsettles a settled dialogue box or hides the growth of a line still
// typing. The last three seconds of the dialogue up to its leaving, at 30 frames a second: each
// complete line (on the stand-in known from its scene as soon as its last character is drawn;
// on a recording, only once the whole text is) is matched to the line box that overlaps it most
// (IoU >= 0.5). Its area's standard deviation relative to its mean, over at least five frames,
// is bounded for every line.
constexpr double LINE_AREA_JITTER = 0.02;

// The complete lines that the picture at `t` shows of the panels in `panels`.
std::vector<cv::Rect2d> complete_lines(const obs_sim::WindowContent& content,
                                       const std::vector<obs_sim::PanelTruth>& panels, double t) {
  std::vector<cv::Rect2d> lines;
  const auto* scene = dynamic_cast<const obs_sim::VisualNovelScene*>(&content);
  for (const auto& p : panels) {
    if (p.shown_at > t || p.left_at <= t) continue;
    for (const auto& line : p.lines) {
      bool complete = p.complete_at <= t;
      if (scene && !complete)
        for (const auto& object : scene->objects_at(t))
          complete |= object.label == obs_sim::LABEL_LINE && cv::Rect2d(object.rect) == line;
      if (complete) lines.push_back(line);
    }
  }
  return lines;
}

TEST_P(ModelRegression, CompleteLinesKeepTheirArea) {
  const Case& c = GetParam();
  auto content = obs_sim::make_window_content(scene_of(c.scene), c.window);
  const Hold hold = hold_of(*content, c.dialogue);
  std::vector<obs_sim::PanelTruth> panels;
  for (const auto& p : content->panels_until(SCENE_SECONDS))
    if (p.left_at == hold.left) panels.push_back(p);
  auto model = tds::load_tracking_model(model_file(), "detect");
  const double sx = double(IMGSZ) / c.window.width, sy = double(IMGSZ) / c.window.height;

  std::map<std::pair<double, double>, std::vector<double>> areas;  // by the line's place
  for (int i = 90; i >= 1; --i) {
    const double t = hold.left - i / 30.0;
    const auto lines = complete_lines(*content, panels, t);
    if (lines.empty()) continue;
    const auto result = model->track(model_image(*content, t), CONFIDENCE);
    for (const auto& line : lines) {
      const cv::Rect2d truth(line.x * sx, line.y * sy, line.width * sx, line.height * sy);
      double best = 0.5, area = 0;
      for (const auto& d : result.detections)
        if (result.names.at(d.found.class_id) == "line" && iou(truth, rect_of(d)) >= best) {
          best = iou(truth, rect_of(d));
          area = rect_of(d).area();
        }
      if (area > 0) areas[{line.x, line.y}].push_back(area);
    }
  }
  std::vector<double> jitters;
  for (const auto& [place, a] : areas) {
    if (a.size() < 5) continue;
    cv::Scalar mean, deviation;
    cv::meanStdDev(a, mean, deviation);
    jitters.push_back(deviation[0] / mean[0]);
  }
  ASSERT_FALSE(jitters.empty());
  std::sort(jitters.begin(), jitters.end());
  std::printf("[ jitter   ] %s: %zu lines, relative area deviation median %.4f, max %.4f\n", c.name,
              jitters.size(), jitters[jitters.size() / 2], jitters.back());
  EXPECT_LE(jitters.back(), LINE_AREA_JITTER);
}

// Frames of the real engine without any text box (choice menus, a bare scene over a photograph):
// the model must put no dialogue box or description panel there.
TEST(ModelRegressionWithoutText, PredictsNoPanelOnRealEngineFramesWithoutTextBoxes) {
  auto content = obs_sim::make_window_content(scene_of(R"({"kind": "recording",
                   "path": "@SOURCE@/tests/text_detector/model/fixtures/slate_no_text.avi"})"),
                                              {1280, 720});
  auto model = tds::load_tracking_model(model_file(), "detect");
  for (const double t : {0.5, 1.5, 2.5}) {
    cv::Mat image;
    cv::resize(content->render(t), image, cv::Size(IMGSZ, IMGSZ));
    const auto result = model->track(image, CONFIDENCE);
    for (const auto& d : result.detections)
      EXPECT_EQ(result.names.at(d.found.class_id), "line")
          << "frame at " << t << " s: panel at " << rect_of(d) << ", score " << d.found.score;
  }
}

}  // namespace
