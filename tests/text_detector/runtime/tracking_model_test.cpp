/*
 * Runs small ONNX models from the test data directory on plain-coloured images and compares names,
 * boxes, scores and track ids with fixed lists. A model keeps state between calls, its tracker and
 * what it needs to recognise an unchanged image, so each test loads its own and the order of calls
 * within a test matters. Ids are expected to start at 1 and follow score order. The last tests
 * cover images and model files that must be refused with an exception.
 */
#include "text_detector/runtime/tracking_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tds {
namespace {

const std::filesystem::path DATA = TDS_RUNTIME_TEST_DATA;
// The position is the class id, so class 2 in the expected lists is "line"; the comparison with a
// result's names depends on this order too.
const std::vector<std::string> NAMES{"dialogue", "ui-desc", "line"};

struct Expected {
  std::optional<long long> track_id;
  int class_id;
  double x1, y1, x2, y2;
  float confidence;
};

void expect_detections(const TrackingResult& result, const std::vector<Expected>& expected,
                       const std::string& where) {
  // A size mismatch leaves this helper before the loop can index past the shorter list, but the
  // calling test carries on.
  ASSERT_EQ(result.detections.size(), expected.size()) << where;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& d = result.detections[i];
    const auto& e = expected[i];
    const auto at = where + ", detection " + std::to_string(i);
    EXPECT_EQ(d.track_id, e.track_id) << at;
    EXPECT_EQ(d.found.class_id, e.class_id) << at;
    // Coordinates get an absolute tolerance because they may have been scaled from the model's
    // input size to the image's.
    EXPECT_NEAR(d.found.box.x1, e.x1, 1e-3) << at;
    EXPECT_NEAR(d.found.box.y1, e.y1, 1e-3) << at;
    EXPECT_NEAR(d.found.box.x2, e.x2, 1e-3) << at;
    EXPECT_NEAR(d.found.box.y2, e.y2, 1e-3) << at;
    EXPECT_FLOAT_EQ(d.found.score, e.confidence) << at;
  }
}

// The default of 0.4 is the threshold that V8_DETECTIONS assumes: its weakest entry scores 0.41.
TrackingResult track_once(TrackingModel& model, const cv::Mat& image, float threshold = 0.4f) {
  return model.track(image, threshold);
}

const cv::Mat IMAGE(480, 480, CV_8UC3, cv::Scalar(30, 60, 90));

// In score order; the same-class duplicate, the box outside the image and the scores at or
// below 0.4 are gone. Every detection left has its track from the first call on.
const std::vector<Expected> V8_DETECTIONS{
    {1, 0, 100, 100, 300, 200, 0.9f},  {2, 2, 100, 100, 300, 200, 0.85f},
    {3, 0, 150, 100, 350, 200, 0.7f},  {4, 2, 450, 0, 480, 30, 0.6f},
    {5, 1, 100, 390, 140, 410, 0.41f},
};

TEST(TrackingModel, DetectsAndTracksWithTheCurrentExportersLayout) {
  const auto model = load_tracking_model(DATA / "constant_v8.onnx", "detect");
  // Repeating the call shows that ids persist: a tracker handing out new ones would give 6 instead
  // of 1 at call 2.
  for (int call = 1; call <= 3; ++call) {
    const auto result = track_once(*model, IMAGE);
    EXPECT_EQ(result.names, NAMES);
    expect_detections(result, V8_DETECTIONS, "call " + std::to_string(call));
  }
  // A threshold of the caller's choice; the suppressed duplicate stays suppressed.
  expect_detections(track_once(*model, IMAGE, 0.75f),
                    {{1, 0, 100, 100, 300, 200, 0.9f}, {2, 2, 100, 100, 300, 200, 0.85f}},
                    "threshold 0.75");
}

TEST(TrackingModel, AnUnchangedImageSkipsTheModelButNotTheTracker) {
  const auto model = load_tracking_model(DATA / "constant_v8.onnx", "detect");
  cv::Mat changed = IMAGE.clone();
  // Flips the lowest bit of one channel in the last pixel, 90 to 91, so even the smallest
  // difference must make the model run again.
  changed.at<cv::Vec3b>(479, 479)[2] ^= 1;
  // The image of each call (a copy of its own every time), and whether the model runs on it.
  struct Call {
    const cv::Mat& image;
    float threshold;
    bool model_runs;
  };
  // Going back to IMAGE after `changed` runs the model again, so only the latest image counts. The
  // last call repeats the image with another threshold, which also needs a run.
  const Call calls[] = {{IMAGE, 0.4f, true},    {IMAGE, 0.4f, false},   {changed, 0.4f, true},
                        {changed, 0.4f, false}, {changed, 0.4f, false}, {IMAGE, 0.4f, true},
                        {IMAGE, 0.75f, true}};
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    // The clone has its own buffer, so an unchanged image has to be recognised by its pixels and
    // not by its address.
    const auto result = track_once(*model, calls[i].image.clone(), calls[i].threshold);
    const auto at = "call " + std::to_string(i);
    EXPECT_EQ(result.unchanged_image, !calls[i].model_runs) << at;
    // The tracker follows every call: the ids carry on as if the model had run each time.
    if (calls[i].threshold == 0.4f) expect_detections(result, V8_DETECTIONS, at);
  }
}

TEST(TrackingModel, DetectsWithTheYoloV5LayoutAndListOfNames) {
  const auto model = load_tracking_model(DATA / "constant_v5.onnx", "detect");
  const auto result = track_once(*model, IMAGE);
  EXPECT_EQ(result.names, NAMES);
  // Scores here are products, 0.9 * 0.9 = 0.81 and 0.5 * 0.9 = 0.45, both above the 0.4 threshold.
  expect_detections(
      result, {{1, 1, 190, 215, 290, 265, 0.9f * 0.9f}, {2, 0, 70, 90, 130, 110, 0.5f * 0.9f}},
      "v5");
}

TEST(TrackingModel, MapsAnotherFixedInputSizeBackToTheImage) {
  const auto model = load_tracking_model(DATA / "constant_v8_320.onnx", "detect");
  // The factor is 480 / 320 = 1.5: x1 = 120 in the image is 80 in the model's input.
  expect_detections(track_once(*model, IMAGE),
                    {{1, 2, 120, 60, 180, 90, 0.9f}, {2, 0, 435, 435, 480, 465, 0.8f}}, "320");
}

TEST(TrackingModel, RunsADynamicModelAtTheImageSizeRoundedUpToTheStride) {
  const auto model = load_tracking_model(DATA / "constant_v8_dynamic.onnx", "detect");
  expect_detections(track_once(*model, IMAGE), V8_DETECTIONS, "480x480");
  // 640x360 runs at 640x384: y shrinks by 360/384, so that the ui-desc box falls below the image.
  const cv::Mat wide(360, 640, CV_8UC3, cv::Scalar(1, 2, 3));
  // s is 0.9375, so y = 100 becomes 93.75, and the ui-desc box would start at 390 * s = 365.6,
  // below row 360. The x values keep their scale, and box 4 now reaches 490 because the image is
  // wider than 480.
  const double s = 360.0 / 384.0;
  expect_detections(track_once(*model, wide),
                    {{1, 0, 100, 100 * s, 300, 200 * s, 0.9f},
                     {2, 2, 100, 100 * s, 300, 200 * s, 0.85f},
                     {3, 0, 150, 100 * s, 350, 200 * s, 0.7f},
                     {4, 2, 450, 0, 490, 30 * s, 0.6f}},
                    "640x360");
}

TEST(TrackingModel, EachLoadedModelHasItsOwnTracker) {
  const auto first = load_tracking_model(DATA / "constant_v8.onnx", "detect");
  const auto second = load_tracking_model(DATA / "constant_v5.onnx", "detect");
  // Loads the same file as `first`: with a shared tracker or id counter, the ids would not start
  // at 1 again.
  const auto third = load_tracking_model(DATA / "constant_v8.onnx", "detect");
  track_once(*first, IMAGE);
  track_once(*second, IMAGE);
  expect_detections(track_once(*third, IMAGE), V8_DETECTIONS, "third model");
}

TEST(TrackingModel, RefusesImagesThatAreNotEightBitBgr) {
  const auto model = load_tracking_model(DATA / "constant_v8.onnx", "detect");
  // An empty image, a single channel and float pixels each have to throw; none may be converted
  // silently.
  EXPECT_THROW(model->track(cv::Mat(), 0.4f), std::runtime_error);
  EXPECT_THROW(model->track(cv::Mat(480, 480, CV_8UC1, cv::Scalar(0)), 0.4f), std::runtime_error);
  EXPECT_THROW(model->track(cv::Mat(480, 480, CV_32FC3, cv::Scalar(0)), 0.4f), std::runtime_error);
}

TEST(TrackingModel, LoadingFailsWithAClearMessage) {
  // Each message is a fragment that tells one cause from another. The two "segment" rows differ:
  // in one the file is for another task than requested, in the other the requested task itself is
  // unsupported.
  const struct {
    std::filesystem::path file;
    std::string task;
    std::string message;
  } cases[] = {
      {DATA / "missing.onnx", "detect", "model file not found"},
      {DATA, "detect", "not a regular file"},
      {DATA / "garbage.onnx", "detect", "not an ONNX model"},
      {DATA / "../CMakeLists.txt", "detect", "not an ONNX model"},
      {DATA / "no_names.onnx", "detect", "no class names"},
      {DATA / "segment.onnx", "detect", "for the task \"segment\""},
      {DATA / "unknown_op.onnx", "detect", "OpenCV can't import the model"},
      {DATA / "constant_v8.onnx", "segment", "unsupported task \"segment\""},
  };
  for (const auto& c : cases) {
    try {
      load_tracking_model(c.file, c.task);
      // Records the failure without leaving the loop, so the remaining files are still tried.
      ADD_FAILURE() << c.file << " loaded";
    } catch (const std::runtime_error& e) {
      // Only std::runtime_error gets here; a cv::Exception is not one, so it would escape the loop
      // and fail the test.
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.file;
    }
  }
}

}  // namespace
}  // namespace tds
