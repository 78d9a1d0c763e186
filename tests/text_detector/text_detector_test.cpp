#include "text_detector/text_detector.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/base64.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;

const std::vector<std::string> NAMES = {"dialogue", "ui-desc", "line", "portrait"};
constexpr int DIALOGUE = 0;
constexpr int LINE = 2;

Detection detection(std::optional<long long> id, std::optional<int> class_id, double x1, double y1,
                    double x2, double y2) {
  return Detection{id, class_id, x1, y1, x2, y2, 0.9f};
}
Detection box(long long id, double x1, double y1, double x2, double y2) {
  return detection(id, DIALOGUE, x1, y1, x2, y2);
}

/// What the fake models return: detections by call number (0 is `start`'s call).
using Script = std::function<std::vector<Detection>(int call)>;

class FakeModel : public TrackingModel {
 public:
  FakeModel(const Script& script, std::vector<cv::Size>& seen) : script_(script), seen_(seen) {}

  std::vector<TrackingResult> track(const cv::Mat& image, float confidence_threshold) override {
    EXPECT_EQ(confidence_threshold, 0.4f);
    seen_.push_back(image.size());
    return {TrackingResult{NAMES, script_(calls_++)}};
  }

 private:
  const Script& script_;
  std::vector<cv::Size>& seen_;
  int calls_ = 0;
};

cv::Mat decode(const std::string& data_url) {
  const std::string prefix = "data:image/jpg;base64,";
  EXPECT_EQ(data_url.substr(0, prefix.size()), prefix);
  const std::vector<std::uint8_t> jpeg = base64_decode(data_url.substr(prefix.size()));
  return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

/// A detector on a real event loop, with a fake model, a scripted frame stream and a clock in
/// which only frame fetches take time.
class TextDetectorTest : public testing::Test {
 protected:
  /// Each fetch takes `dt`, nothing else takes time. The clock reads the time since its own
  /// previous reading, so a pass adds exactly `dt` (no rounding) to the accumulated time.
  double lap() {
    const bool fetched = fetches > read_at;
    read_at = fetches;
    return fetched ? dt : 0.0;
  }

  /// Frames are black, `frame_size`, with `white` painted white; fetch `fail_at` throws, and
  /// fetch `stop_at` asks the detector to stop.
  FrameStream stream() {
    return [this] {
      ++fetches;
      if (fetches == fail_at) throw std::runtime_error("frame lost");
      if (fetches == stop_at) spawn_stop();
      cv::Mat frame(frame_size, CV_8UC3, cv::Scalar::all(0));
      frame(white).setTo(cv::Scalar::all(255));
      return frame;
    };
  }

  void spawn_stop() {
    asio::co_spawn(io, detector.stop(), [this](std::exception_ptr e) {
      ++stops;
      stop_failure = e;
    });
  }

  /// Starts the detector from within the event loop, as its users do.
  void post_start(std::function<void()> after = {}) {
    read_at = fetches + 1;  // start's own fetch takes no loop time
    asio::post(io, [this, after] {
      detector.start(stream(), queue);
      if (after) after();
    });
  }

  /// Starts the detector, lets it make `passes` passes, stops it and runs until every task has
  /// ended.
  void run_passes(int passes) {
    stop_at = fetches + 1 + passes;
    post_start();
    run();
  }

  void run() {
    io.restart();
    io.run_for(std::chrono::seconds(30));
    ASSERT_TRUE(io.stopped()) << "tasks still running";
  }

  std::vector<DetectionItem> take_items() {
    std::vector<DetectionItem> items;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          while (!queue.empty()) items.push_back(co_await queue.get());
        },
        asio::detached);
    run();
    return items;
  }

  asio::io_context io;
  DetectionQueue queue{io.get_executor()};
  Script script = [](int) { return std::vector<Detection>{}; };
  std::vector<cv::Size> seen;
  int loads = 0;
  double dt = 0.2;
  int fetches = 0;
  int read_at = 0;
  int fail_at = 0;
  int stop_at = 0;
  cv::Size frame_size{1280, 720};
  cv::Rect white;
  int stops = 0;
  std::exception_ptr stop_failure;
  TextDetector detector{io.get_executor(),
                        [this] {
                          ++loads;
                          return std::make_unique<FakeModel>(script, seen);
                        },
                        [this] { return lap(); }};
};

struct ScheduleCase {
  double seconds_per_pass;
  std::vector<int> update_passes;  // in 10 passes
};

class TextDetectorSchedule : public TextDetectorTest,
                             public testing::WithParamInterface<ScheduleCase> {};

TEST_P(TextDetectorSchedule, UpdatesOnceTheAccumulatedTimeReachesTheInterval) {
  dt = GetParam().seconds_per_pass;
  // Call n gives a new box without lines, 80 n pixels wide in the full frame: every update
  // reports it, and its width tells the pass.
  script = [](int call) { return std::vector<Detection>{box(call, 0, 0, 30.0 * call, 480)}; };
  run_passes(10);
  ASSERT_EQ(stop_failure, nullptr);

  std::vector<int> update_passes;
  for (const DetectionItem& item : take_items()) {
    ASSERT_EQ(item.images.size(), 1u);
    update_passes.push_back(decode(item.images[0]).cols / 80);
  }
  EXPECT_EQ(update_passes, GetParam().update_passes);
  EXPECT_EQ(seen.size(), 11u) << "the tracker sees every pass, and start's frame";
  EXPECT_EQ(loads, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextDetectorSchedule,
                         testing::Values(ScheduleCase{0.08, {3, 6, 9}},
                                         ScheduleCase{0.15, {2, 4, 6, 8, 10}},
                                         ScheduleCase{0.2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));

struct ReportCase {
  const char* name;
  cv::Size frame_size;
  std::vector<Detection> detections;  // the same in every call
  std::optional<cv::Rect> crop;       // of the one item, in full-frame pixels
};

class TextDetectorReport : public TextDetectorTest,
                           public testing::WithParamInterface<ReportCase> {};

TEST_P(TextDetectorReport, CropsTheFirstSettledBoxFromTheFullFrame) {
  const ReportCase& c = GetParam();
  frame_size = c.frame_size;
  if (c.crop) white = *c.crop;
  script = [&](int) { return c.detections; };
  run_passes(3);
  ASSERT_EQ(stop_failure, nullptr);

  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), c.crop ? 1u : 0u);
  if (!c.crop) return;
  ASSERT_EQ(items[0].images.size(), 1u);
  const cv::Mat crop = decode(items[0].images[0]);
  EXPECT_EQ(crop.size(), c.crop->size());
  EXPECT_GT(cv::mean(crop)[0], 200) << "the crop must come from the white region";
  const cv::Mat screenshot = decode(items[0].screenshot);
  EXPECT_EQ(screenshot.size(), c.frame_size);
  EXPECT_NEAR(cv::mean(screenshot(*c.crop))[0], 255, 10);
}

const cv::Size HD{1280, 720};

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDetectorReport,
    testing::Values(
        ReportCase{"whole_numbers", HD, {box(1, 120, 240, 300, 360)}, cv::Rect(320, 360, 480, 180)},
        ReportCase{"fractions_truncated",
                   HD,
                   {box(1, 10.5, 20.2, 100.7, 50.9)},
                   cv::Rect(28, 30, 240, 46)},
        ReportCase{"whole_image", HD, {box(1, 0, 0, 480, 480)}, cv::Rect(0, 0, 1280, 720)},
        ReportCase{"smaller_frame_whole_image",
                   {640, 360},
                   {box(1, 0, 0, 480, 480)},
                   cv::Rect(0, 0, 640, 360)},
        ReportCase{"smaller_frame_mapped_with_its_own_size",
                   {640, 360},
                   {box(1, 120, 240, 300, 360)},
                   cv::Rect(160, 180, 240, 90)},
        ReportCase{"two_boxes_settling_together_give_one_item_for_the_first",
                   HD,
                   {box(1, 0, 0, 240, 240), box(2, 240, 240, 480, 480)},
                   cv::Rect(0, 0, 640, 360)},
        ReportCase{"later_duplicate_id_replaces_the_earlier_in_its_place",
                   HD,
                   {box(1, 0, 0, 480, 480), box(2, 240, 240, 480, 360), box(1, 0, 0, 240, 240)},
                   cv::Rect(0, 0, 640, 360)},
        ReportCase{"untracked_or_unclassified_detections_are_left_out",
                   HD,
                   {detection(std::nullopt, DIALOGUE, 0, 0, 480, 480),
                    detection(4, std::nullopt, 0, 0, 480, 480)},
                   std::nullopt}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST_F(TextDetectorTest, EmptyCropIsSkippedAndDetectionGoesOn) {
  // Pass 1: a box 0.2 model pixels high maps to less than a row; pass 2: a proper box.
  script = [](int call) {
    if (call <= 1) return std::vector<Detection>{box(1, 10, 10, 100, 10.2)};
    return std::vector<Detection>{box(2, 0, 0, 240, 240)};
  };
  run_passes(3);
  ASSERT_EQ(stop_failure, nullptr);
  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(decode(items[0].images[0]).size(), cv::Size(640, 360));
}

TEST_F(TextDetectorTest, FirstFrameNeverReachesTheCollection) {
  // A box whose line is seen first in start's call and again, with the same area, in pass 1.
  // Had start's result reached the collection, pass 1 would find the line settled.
  script = [](int call) {
    return std::vector<Detection>{box(1, 0, 0, 30.0 * (call + 1), 480),
                                  detection(5, LINE, 2, 2, 20, 10)};
  };
  run_passes(3);
  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(decode(items[0].images[0]).cols, 80 * 3) << "reported in pass 2, not in pass 1";
  for (const cv::Size& size : seen) EXPECT_EQ(size, cv::Size(480, 480));
}

TEST_F(TextDetectorTest, StopWithoutRunningLoopSucceedsEveryTime) {
  spawn_stop();
  spawn_stop();
  run();
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(stop_failure, nullptr);
  EXPECT_TRUE(detector.stopped());
  EXPECT_FALSE(detector.has_process_task());
  EXPECT_EQ(detector.object_collection(), nullptr);

  run_passes(1);
  spawn_stop();  // after a clean run
  run();
  EXPECT_EQ(stops, 4);
  EXPECT_EQ(stop_failure, nullptr);
}

TEST_F(TextDetectorTest, StopEndsTheRunAndTheNextStartBeginsAfresh) {
  script = [](int) { return std::vector<Detection>{box(1, 0, 0, 240, 240)}; };
  post_start([this] {
    // The loop's first pass waits until this handler has returned.
    EXPECT_EQ(fetches, 1);
    ASSERT_NE(detector.object_collection(), nullptr);
    EXPECT_TRUE(detector.object_collection()->objects.empty());
    EXPECT_EQ(detector.queue(), &queue);
    EXPECT_FALSE(detector.stopped());
  });
  stop_at = 4;
  run();
  EXPECT_EQ(stop_failure, nullptr);
  EXPECT_EQ(fetches, 4) << "no pass after the stop";
  EXPECT_FALSE(detector.has_process_task());
  EXPECT_EQ(detector.object_collection(), nullptr);
  EXPECT_EQ(detector.queue(), nullptr);

  stop_at = fetches + 3;
  post_start([this] { EXPECT_TRUE(detector.object_collection()->objects.empty()); });
  run();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(take_items().size(), 2u) << "the box is reported again in the new run";
}

TEST_F(TextDetectorTest, LoopFailureIsRethrownByEveryStopUntilTheNextStart) {
  fail_at = 3;
  post_start();
  run();
  EXPECT_EQ(fetches, 3);

  for (int i = 0; i < 2; ++i) {
    spawn_stop();
    run();
    ASSERT_NE(stop_failure, nullptr);
    try {
      std::rethrow_exception(stop_failure);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "frame lost");
    }
    EXPECT_TRUE(detector.has_process_task());
    EXPECT_NE(detector.object_collection(), nullptr);
  }

  fail_at = 0;
  run_passes(2);
  EXPECT_EQ(stop_failure, nullptr);
  EXPECT_FALSE(detector.has_process_task());
}

TEST_F(TextDetectorTest, StartWhileRunningEndsTheOlderRun) {
  script = [](int) { return std::vector<Detection>{box(1, 0, 0, 240, 240)}; };
  int older_fetches = 0;
  int older_fetches_at_newer_start = -1;
  const FrameStream newer = stream();
  stop_at = 6;  // the newer run: start's fetch 4, passes at 5 and 6
  const FrameStream older = [&] {
    ++older_fetches;
    if (fetches == 2)  // the older run's second pass asks for a new start
      asio::post(io, [&] {
        read_at = fetches + 1;
        detector.start(newer, queue);
        older_fetches_at_newer_start = older_fetches;
      });
    return newer();
  };
  read_at = 1;
  asio::post(io, [&] { detector.start(older, queue); });
  run();
  EXPECT_EQ(older_fetches, 3);
  EXPECT_EQ(older_fetches_at_newer_start, 3) << "no older pass after the new start";
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(stop_failure, nullptr);
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(detector.has_process_task());
  // One item from each run: the newer run has a collection of its own.
  EXPECT_EQ(take_items().size(), 2u);
}

TEST_F(TextDetectorTest, DetectorDestroyedWhileRunningLeavesTheLoopToEnd) {
  auto local = std::make_unique<TextDetector>(
      io.get_executor(), [this] { return std::make_unique<FakeModel>(script, seen); },
      [this] { return lap(); });
  asio::post(io, [&] { local->start(stream(), queue); });
  asio::post(io, [&] { local.reset(); });
  run();
  EXPECT_EQ(fetches, 1) << "the loop made no pass";
}

TEST(TextDetectorCrop, TruncatesRangesAndKeepsThemInsideTheImage) {
  const cv::Mat image(720, 1280, CV_8UC3, cv::Scalar::all(0));
  struct Case {
    Rect rect;
    cv::Rect expected;
  };
  for (const Case& c : {Case{Rect(320, 360, 480, 180), cv::Rect(320, 360, 480, 180)},
                        Case{Rect(28.0, 30.3, 240.53, 46.05), cv::Rect(28, 30, 240, 46)},
                        Case{Rect(1200.5, 700.9, 200, 100), cv::Rect(1200, 700, 80, 20)},
                        Case{Rect(-10.5, -3, 20, 10), cv::Rect(0, 0, 9, 7)},
                        Case{Rect(0, 0, 1280, 720), cv::Rect(0, 0, 1280, 720)}}) {
    const cv::Mat cut = TextDetector::crop(image, c.rect);
    EXPECT_EQ(cut.size(), c.expected.size());
    EXPECT_EQ(cut.data, image.ptr(c.expected.y, c.expected.x)) << "a view at the right place";
  }
  for (const Rect& empty : {Rect(10, 10, 0.5, 10), Rect(10, 15.2, 10, 0.5), Rect(1300, 0, 10, 10),
                            Rect(0, 0, std::nan(""), 10), Rect(50, 50, -20, 10)})
    EXPECT_TRUE(TextDetector::crop(image, empty).empty());
}

TEST(TextDetectorEncoding, MakesAJpegDataUrl) {
  cv::Mat image(30, 50, CV_8UC3, cv::Scalar(200, 100, 50));
  const std::string url = TextDetector::img2base64(image);
  const cv::Mat decoded = decode(url);
  ASSERT_EQ(decoded.size(), image.size());
  const cv::Scalar mean = cv::mean(decoded);
  EXPECT_NEAR(mean[0], 200, 3);
  EXPECT_NEAR(mean[2], 50, 3);
  EXPECT_THROW(TextDetector::img2base64(cv::Mat()), cv::Exception);
}

}  // namespace
}  // namespace tds
