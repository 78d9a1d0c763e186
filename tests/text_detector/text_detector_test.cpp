#include "text_detector/text_detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

const std::vector<std::string> NAMES = {"dialogue", "ui-desc", "line", "portrait"};
constexpr int DIALOGUE = 0;
constexpr int LINE = 2;

Detection detection(std::optional<long long> id, int class_id, double x1, double y1, double x2,
                    double y2) {
  return Detection{runtime::ScoredBox{{x1, y1, x2, y2}, 0.9f, class_id}, id};
}
Detection box(long long id, double x1, double y1, double x2, double y2) {
  return detection(id, DIALOGUE, x1, y1, x2, y2);
}

/// What the fake models return: detections by call number (0 is `start`'s call).
using Script = std::function<std::vector<Detection>(int call)>;

class FakeModel : public TrackingModel {
 public:
  FakeModel(const Script& script, std::vector<cv::Size>& seen) : script_(script), seen_(seen) {}

  TrackingResult track(const cv::Mat& image, float confidence_threshold) override {
    EXPECT_EQ(confidence_threshold, 0.4f);
    seen_.push_back(image.size());
    return TrackingResult{NAMES, script_(calls_++)};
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
/// which only frame fetches take time: each adds `dt`.
class TextDetectorTest : public testing::Test {
 protected:
  /// Frames are black, `frame_size`, with `white` painted white. Fetch `fail_at` fails for good,
  /// fetches in [unavailable_from, unavailable_to) fail for now, fetch `empty_at` gives an empty
  /// frame, fetch `stop_at` asks the detector to stop, and fetch `hold_at` lasts until an item is
  /// reported.
  FrameStream stream() {
    return [this] { return fetch(); };
  }

  asio::awaitable<cv::Mat> fetch() {
    ++fetches;
    now += dt;
    if (fetches == fail_at) throw std::runtime_error("frame lost");
    if (fetches >= unavailable_from && fetches < unavailable_to)
      throw FrameUnavailable("no such input");
    if (fetches == stop_at) spawn_stop();
    if (fetches == empty_at) co_return cv::Mat();
    if (fetches == hold_at) co_await held.async_wait(asio::as_tuple(asio::use_awaitable));
    cv::Mat frame(frame_size, CV_8UC3, cv::Scalar::all(0));
    frame(white).setTo(cv::Scalar::all(255));
    if (paint) paint(frame, fetches);
    co_return frame;
  }

  /// Stops the run as a session does: by cancelling it.
  void spawn_stop() {
    asio::post(io, [this] { stop_signal.emit(asio::cancellation_type::terminal); });
  }

  /// Starts a run of `which` (the fixture's detector by default) from within the event loop, as
  /// its users do.
  void spawn_start(TextDetector* which = nullptr) {
    asio::co_spawn(io,
                   (which ? *which : detector)
                       .run(stream(),
                            [this](DetectionItem item) {
                              reported.push_back(std::move(item));
                              held.cancel();
                            }),
                   asio::bind_cancellation_slot(stop_signal.slot(),
                                                [this](std::exception_ptr e) { run_end = e; }));
  }

  /// Starts the detector, lets it make `passes` passes, stops it and runs until every task has
  /// ended. Start fetches once, the loop once before its first pass, then once per pass.
  void run_passes(int passes, TextDetector* which = nullptr) {
    stop_at = fetches + 2 + passes;
    spawn_start(which);
    run();
  }

  /// A detector like the fixture's, with options of its own.
  std::unique_ptr<TextDetector> detector_with(DetectorOptions options) {
    return std::make_unique<TextDetector>(
        [this] {
          ++loads;
          return std::make_unique<FakeModel>(script, seen);
        },
        [this] { return now; }, options);
  }

  /// Ten passes at 0.125 s each (updates at passes 3, 5, 7 and 9 while the picture changes) of a
  /// box whose width tells the pass and one line `line_width(call)` wide; the passes whose update
  /// reported the box.
  std::vector<int> reported_passes(DetectorOptions options, std::function<double(int)> line_width) {
    dt = 0.125;
    script = [line_width](int call) {
      return std::vector<Detection>{box(1, 0, 0, 240 + 12 * call, 480),
                                    detection(2, LINE, 10, 10, 10 + line_width(call), 30)};
    };
    const std::unique_ptr<TextDetector> settling = detector_with(options);
    run_passes(14, settling.get());
    EXPECT_TRUE(ended_by_stop());
    std::vector<int> passes;
    for (const DetectionItem& item : take_items())
      passes.push_back((decode(item.images[0]).cols * 480 / 1280 - 240 + 6) / 12);
    return passes;
  }

  void run() {
    io.restart();
    io.run_for(std::chrono::seconds(30));
    ASSERT_TRUE(io.stopped()) << "tasks still running";
  }

  /// Whether the last run ended by its stop.
  bool ended_by_stop() const {
    try {
      if (run_end) std::rethrow_exception(run_end);
    } catch (const boost::system::system_error& e) {
      return e.code() == asio::error::operation_aborted;
    } catch (...) {
    }
    return false;
  }

  /// The detection items reported since the last call, and the failure that ended the last run
  /// (none when a stop ended it).
  std::vector<DetectionItem> take_items(std::exception_ptr* failure = nullptr) {
    if (failure) *failure = ended_by_stop() ? nullptr : run_end;
    return std::exchange(reported, {});
  }

  asio::io_context io;
  Script script = [](int) { return std::vector<Detection>{}; };
  std::vector<cv::Size> seen;
  int loads = 0;
  double dt = 0.25;  ///< exact in binary, so that sums of it compare exactly
  double now = 0;
  int fetches = 0;
  int fail_at = 0;
  int unavailable_from = 0;
  int unavailable_to = 0;
  int empty_at = 0;
  int stop_at = 0;
  int hold_at = 0;
  asio::steady_timer held{io, asio::steady_timer::time_point::max()};
  cv::Size frame_size{1280, 720};
  cv::Rect white;
  std::function<void(cv::Mat&, int fetch)> paint;  ///< draws on every frame after `white`
  std::vector<DetectionItem> reported;
  std::exception_ptr run_end;
  asio::cancellation_signal stop_signal;
  TextDetector detector{[this] {
                          ++loads;
                          return std::make_unique<FakeModel>(script, seen);
                        },
                        [this] { return now; },
                        // the scripts settle a box by its lines' areas, from one update to the next
                        DetectorOptions{.settle_updates = 1, .readable_reports = false}};
};

std::string what(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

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
  ASSERT_TRUE(ended_by_stop());
  EXPECT_EQ(fetches, 12);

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
                         // Loop time runs from grab start to grab start: pass 1 counts none yet.
                         testing::Values(ScheduleCase{0.0625, {5, 9}},
                                         ScheduleCase{0.125, {3, 5, 7, 9}},
                                         ScheduleCase{0.1875, {3, 5, 7, 9}},
                                         ScheduleCase{0.25, {2, 3, 4, 5, 6, 7, 8, 9, 10}}));

struct BetweenCase {
  const char* name;
  int settle_updates;
  double line_width_at_pass_4;  // 100 at every other pass
  std::vector<int> report_passes;
};

class TextDetectorBetweenUpdates : public TextDetectorTest,
                                   public testing::WithParamInterface<BetweenCase> {};

// Pass 4 comes between the updates at passes 3 and 5.
TEST_P(TextDetectorBetweenUpdates, PassesBetweenUpdatesCountTowardsSettling) {
  const BetweenCase& c = GetParam();
  const auto width = [&](int call) { return call == 4 ? c.line_width_at_pass_4 : 100; };
  EXPECT_EQ(reported_passes({.settle_updates = c.settle_updates, .readable_reports = false}, width),
            c.report_passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDetectorBetweenUpdates,
    testing::Values(BetweenCase{"two_updates_of_a_still_line", 2, 100, {7}},
                    BetweenCase{"two_updates_see_the_line_stray_between_them", 2, 120, {9}},
                    BetweenCase{"two_updates_let_a_small_stray_pass", 2, 104, {7}},
                    BetweenCase{"one_update_compares_update_frames_alone", 1, 120, {5}}),
    [](const testing::TestParamInfo<BetweenCase>& info) { return info.param.name; });

struct RestCase {
  const char* name;
  int line_from;  // the pass from which the line keeps its area
  // The grey level, at each pass, of a block in the line's rows.
  std::function<int(int pass)> block;
  std::vector<int> report_passes;
  bool animation_elsewhere = false;  // something outside the box changes at every pass
};

class TextDetectorRest : public TextDetectorTest, public testing::WithParamInterface<RestCase> {};

TEST_P(TextDetectorRest, SettlingCountsFromWhenTheFrameCameToRest) {
  const RestCase& c = GetParam();
  paint = [&](cv::Mat& frame, int fetch) {
    const int pass = fetch - 1;
    frame(cv::Rect(40, 20, 12, 12)) = cv::Scalar::all(c.block(pass));
    if (c.animation_elsewhere) frame(cv::Rect(1200, 600, 12, 12)) = cv::Scalar::all(pass % 2 * 255);
  };
  const auto width = [&](int call) { return 100.0 + 20 * std::min(call, c.line_from); };
  EXPECT_EQ(reported_passes({.settle_updates = 2, .readable_reports = true}, width),
            c.report_passes);
}

// White and black pass by pass up to `until`: the updates (every second pass) see the block the
// same, the passes between tell whether the frame is new.
int blinking(int pass, int until = 1000) {
  return std::min(pass, until) % 2 * 255;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDetectorRest,
    // Come to rest at pass 4, between updates: the update at pass 5 counts from pass 4, so the
    // next ones are at 6 and 8, and the box settles 0.5 s after pass 4 instead of 0.625 s.
    testing::Values(
        RestCase{"rest_begun_between_updates_counts_from_then",
                 4,
                 [](int p) { return blinking(p, 4); },
                 {8}},
        RestCase{
            "rest_begun_at_an_update_counts_from_it", 5, [](int p) { return blinking(p, 5); }, {9}},
        RestCase{
            "frames_that_never_rest_keep_the_schedule", 4, [](int p) { return blinking(p); }, {9}},
        // A click-wait indicator or a background moving beside the box: the text has come to
        // rest all the same.
        RestCase{"a_change_outside_the_box_leaves_the_rest",
                 4,
                 [](int p) { return blinking(p, 4); },
                 {8},
                 true},
        // The block turns white at pass 3 and back at 4, to the level of the update at pass 1,
        // which the pictures take for a blink: the update at pass 5 does not count as still.
        RestCase{"a_change_the_pictures_miss_does_not_count_as_still",
                 0,
                 [](int p) { return p == 3 ? 255 : 0; },
                 {8}},
        // White from pass 4, still at the update at pass 6, black again at 7 as at the update at
        // pass 3: nor does the update at pass 8 undo the still update at pass 6.
        RestCase{"a_change_the_pictures_miss_does_not_unsettle",
                 0,
                 [](int p) { return p >= 4 && p <= 6 ? 255 : 0; },
                 {9}}),
    [](const testing::TestParamInfo<RestCase>& info) { return info.param.name; });

struct ReportCase {
  const char* name;
  cv::Size frame_size;
  std::vector<Detection> detections;  // the same in every call
  std::vector<cv::Rect> crops;        // of the items, in order, in full-frame pixels
};

class TextDetectorReport : public TextDetectorTest,
                           public testing::WithParamInterface<ReportCase> {};

TEST_P(TextDetectorReport, CropsEverySettledBoxFromTheFullFrame) {
  const ReportCase& c = GetParam();
  frame_size = c.frame_size;
  script = [&](int) { return c.detections; };
  run_passes(3);
  ASSERT_TRUE(ended_by_stop());

  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), c.crops.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(items[i].images.size(), 1u);
    // The frame is black: the crop's size and place show in the screenshot's pixels only through
    // the size, so each crop is checked against its box's size and the frame as a whole.
    EXPECT_EQ(decode(items[i].images[0]).size(), c.crops[i].size()) << "item " << i;
    EXPECT_EQ(decode(items[i].screenshot).size(), c.frame_size) << "item " << i;
    EXPECT_EQ(items[i].screenshot, items[0].screenshot) << "one frame for one update";
  }
}

TEST_F(TextDetectorTest, TheCropOfEachSettledBoxComesFromItsOwnPlace) {
  // Two boxes settle in one update; only the second one's region is white.
  white = cv::Rect(640, 360, 640, 360);
  script = [](int) { return std::vector{box(1, 0, 0, 240, 240), box(2, 240, 240, 480, 480)}; };
  run_passes(3);
  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_LT(cv::mean(decode(items[0].images[0]))[0], 50);
  EXPECT_GT(cv::mean(decode(items[1].images[0]))[0], 200);
  EXPECT_NEAR(cv::mean(decode(items[0].screenshot)(white))[0], 255, 10);
}

const cv::Size HD{1280, 720};

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDetectorReport,
    testing::Values(
        ReportCase{"whole_numbers", HD, {box(1, 120, 240, 300, 360)}, {{320, 360, 480, 180}}},
        ReportCase{
            "fractions_truncated", HD, {box(1, 10.5, 20.2, 100.7, 50.9)}, {{28, 30, 240, 46}}},
        ReportCase{"whole_image", HD, {box(1, 0, 0, 480, 480)}, {{0, 0, 1280, 720}}},
        ReportCase{
            "smaller_frame_whole_image", {640, 360}, {box(1, 0, 0, 480, 480)}, {{0, 0, 640, 360}}},
        ReportCase{"smaller_frame_mapped_with_its_own_size",
                   {640, 360},
                   {box(1, 120, 240, 300, 360)},
                   {{160, 180, 240, 90}}},
        ReportCase{"two_boxes_settling_together_give_an_item_each_in_map_order",
                   HD,
                   {box(2, 240, 240, 480, 480), box(1, 0, 0, 240, 120)},
                   {{640, 360, 640, 360}, {0, 0, 640, 180}}},
        ReportCase{"later_duplicate_id_replaces_the_earlier_in_its_place",
                   HD,
                   {box(1, 0, 0, 480, 480), box(2, 240, 240, 480, 360), box(1, 0, 0, 240, 240)},
                   {{0, 0, 640, 360}, {640, 360, 640, 180}}},
        ReportCase{"a_box_thinner_than_a_pixel_gives_no_item_and_the_others_go_out",
                   HD,
                   {box(1, 0, 0, 480, 0.1), box(2, 0, 240, 480, 480)},
                   {{0, 360, 1280, 360}}},
        ReportCase{"untracked_detections_are_left_out",
                   HD,
                   {detection(std::nullopt, DIALOGUE, 0, 0, 480, 480)},
                   {}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// What the frames show in the box at model pixels (60, 300)-(420, 420), frame pixels
// (160, 450)-(1120, 630), whose one line (when detected) keeps its area throughout.
enum class BoxPicture {
  EMPTY,               ///< the box's fill alone
  TEXT,                ///< a text, from the first frame on
  TEXT_UNTIL_FRAME_7,  ///< a text that types on, three characters a frame, up to frame 7
  TEXT_AND_BLINKER,    ///< a text, and a click-wait indicator blinking in the corner
};

void paint_box(cv::Mat& frame, BoxPicture picture, int fetch) {
  frame(cv::Rect(160, 450, 960, 180)).setTo(cv::Scalar(90, 60, 40));
  if (picture == BoxPicture::EMPTY) return;
  const std::string text = "Said the line, and went on saying it";
  const std::size_t typed = picture == BoxPicture::TEXT_UNTIL_FRAME_7
                                ? 15 + 3 * static_cast<std::size_t>(std::min(fetch, 7))
                                : text.size();
  cv::putText(frame, text.substr(0, typed), {200, 560}, cv::FONT_HERSHEY_SIMPLEX, 1.2,
              cv::Scalar::all(235), 2);
  if (picture == BoxPicture::TEXT_AND_BLINKER && fetch % 2)
    cv::fillConvexPoly(frame, std::vector<cv::Point>{{1080, 596}, {1100, 596}, {1090, 612}},
                       cv::Scalar::all(235));
}

struct ReadableCase {
  const char* name;
  bool readable_reports;
  BoxPicture picture;
  bool with_line;
  int reports;
  int first_frame, last_frame;  // of the one report's frame, by fetch number
};

class TextDetectorReadable : public TextDetectorTest,
                             public testing::WithParamInterface<ReadableCase> {};

// Every pass updates the collection (0.25 s a pass) from the pass on frame 3; with two settle
// updates a box whose lines and picture stand still from the start settles at frame 5.
TEST_P(TextDetectorReadable, ReportsWhatCanBeReadOnceItsPictureStandsStill) {
  const ReadableCase& c = GetParam();
  paint = [&](cv::Mat& frame, int fetch) {
    paint_box(frame, c.picture, fetch);
    frame(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar::all(10 * fetch));  // tells the frame
  };
  script = [&](int) {
    std::vector<Detection> found{box(1, 60, 300, 420, 420)};
    if (c.with_line) found.push_back(detection(2, LINE, 70, 340, 400, 380));
    return found;
  };
  const std::unique_ptr<TextDetector> detector =
      detector_with({.settle_updates = 2, .readable_reports = c.readable_reports});
  run_passes(12, detector.get());
  ASSERT_TRUE(ended_by_stop());
  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), static_cast<std::size_t>(c.reports));
  if (items.empty()) return;
  const int frame = static_cast<int>(
      std::lround(cv::mean(decode(items[0].screenshot)(cv::Rect(4, 4, 8, 8)))[0] / 10));
  EXPECT_GE(frame, c.first_frame);
  EXPECT_LE(frame, c.last_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDetectorReadable,
    testing::Values(ReadableCase{"empty_box_without_lines_is_not_reported", true, BoxPicture::EMPTY,
                                 false, 0, 0, 0},
                    ReadableCase{"empty_box_without_lines_under_the_area_rule_alone_is", false,
                                 BoxPicture::EMPTY, false, 1, 4, 4},
                    ReadableCase{"panel_with_text_and_no_detected_lines_is_reported", true,
                                 BoxPicture::TEXT, false, 1, 5, 5},
                    ReadableCase{"line_keeping_its_area_while_its_pixels_change_waits_for_them",
                                 true, BoxPicture::TEXT_UNTIL_FRAME_7, true, 1, 9, 9},
                    ReadableCase{"line_keeping_its_area_under_the_area_rule_alone_goes_out_early",
                                 false, BoxPicture::TEXT_UNTIL_FRAME_7, true, 1, 5, 5},
                    ReadableCase{"blinking_indicator_holds_the_report_back_less_than_two_updates",
                                 true, BoxPicture::TEXT_AND_BLINKER, true, 1, 5, 6}),
    [](const testing::TestParamInfo<ReadableCase>& info) { return info.param.name; });

struct RepeatCase {
  const char* name;
  bool readable_reports;
  int missed_until;  // the model misses the line from frame 8 to this one, then finds it as id 3
  bool cleared;      // and the box shows empty meanwhile, the same text after
  int box_id_from;   // frame from which the tracker gives the box id 5; 0: never
  int reports;
  int second_line_from = 0;  // frame from which a second line shows below the first; 0: never
};

class TextDetectorRepeats : public TextDetectorTest,
                            public testing::WithParamInterface<RepeatCase> {};

// Every pass updates (0.25 s a pass); the box and its line first settle at frame 5.
TEST_P(TextDetectorRepeats, ReportsTheSameTextAgainOnlyAfterItsPictureChanged) {
  const RepeatCase& c = GetParam();
  const auto missed = [&](int frame) { return frame >= 8 && frame <= c.missed_until; };
  paint = [&](cv::Mat& frame, int fetch) {
    paint_box(frame, c.cleared && missed(fetch) ? BoxPicture::EMPTY : BoxPicture::TEXT, fetch);
    if (c.second_line_from && fetch >= c.second_line_from)
      cv::putText(frame, "and a second line", {200, 625}, cv::FONT_HERSHEY_SIMPLEX, 1.2,
                  cv::Scalar::all(235), 2);
    frame(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar::all(10 * fetch));
  };
  script = [&](int call) {
    const int frame = call + 1;
    const long long box_id = c.box_id_from && frame >= c.box_id_from ? 5 : 1;
    std::vector<Detection> found{box(box_id, 60, 300, 420, 420)};
    if (!missed(frame))
      found.push_back(
          detection(frame > c.missed_until && c.missed_until ? 3 : 2, LINE, 70, 340, 400, 380));
    if (c.second_line_from && frame >= c.second_line_from)
      found.push_back(detection(4, LINE, 70, 398, 300, 418));
    return found;
  };
  const std::unique_ptr<TextDetector> detector =
      detector_with({.settle_updates = 2, .readable_reports = c.readable_reports});
  run_passes(16, detector.get());
  ASSERT_TRUE(ended_by_stop());
  EXPECT_EQ(take_items().size(), static_cast<std::size_t>(c.reports));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextDetectorRepeats,
    testing::Values(RepeatCase{"line_missed_for_an_update_on_a_still_picture_is_reported_once",
                               true, 8, false, 0, 1},
                    RepeatCase{"line_missed_for_an_update_under_the_area_rule_is_reported_again",
                               false, 8, false, 0, 2},
                    RepeatCase{"the_same_text_cleared_and_shown_again_is_reported_again", true, 9,
                               true, 0, 2},
                    RepeatCase{"a_new_id_for_the_box_on_a_still_picture_is_reported_once", true, 0,
                               false, 8, 1},
                    RepeatCase{"a_new_id_for_the_box_under_the_area_rule_is_reported_again", false,
                               0, false, 8, 2},
                    RepeatCase{"a_line_more_in_the_box_is_reported", true, 0, false, 0, 2, 8}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

TEST_F(TextDetectorTest, CropHoldsTheBoxAndItsLinesWithAMargin) {
  // Line 2 lies two thirds inside the box and reaches 10 model pixels (15 frame pixels) below.
  script = [](int) {
    return std::vector<Detection>{box(1, 60, 300, 420, 420), detection(2, LINE, 80, 400, 300, 430)};
  };
  paint = [](cv::Mat& frame, int) { paint_box(frame, BoxPicture::TEXT, 0); };
  for (const bool on : {true, false}) {
    const std::unique_ptr<TextDetector> detector =
        detector_with({.settle_updates = 2, .readable_reports = on});
    run_passes(5, detector.get());
    const std::vector<DetectionItem> items = take_items();
    ASSERT_EQ(items.size(), 1u);
    // The box and its line: frame pixels (160, 450)-(1120, 645), and 8 more all round.
    EXPECT_EQ(decode(items[0].images[0]).size(), on ? cv::Size(976, 211) : cv::Size(960, 180));
  }
}

TEST_F(TextDetectorTest, CropTakesInANamePlateTheBoxCutsWhole) {
  // The model's box begins at frame row 450, inside a name plate from row 430 that straddles it.
  script = [](int) { return std::vector<Detection>{box(1, 60, 300, 420, 420)}; };
  paint = [](cv::Mat& frame, int) {
    paint_box(frame, BoxPicture::TEXT, 0);
    cv::rectangle(frame, cv::Rect(240, 430, 150, 36), cv::Scalar::all(235), 2);
  };
  const std::unique_ptr<TextDetector> detector =
      detector_with({.settle_updates = 2, .readable_reports = true});
  run_passes(5, detector.get());
  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), 1u);
  // The margin alone gives rows 442-638; the crop reaches above the plate's rim instead.
  const cv::Size crop = decode(items[0].images[0]).size();
  EXPECT_EQ(crop.width, 976);
  EXPECT_GE(crop.height, 638 - 429);
  EXPECT_LE(crop.height, 638 - 423);
}

TEST_F(TextDetectorTest, EmptyCropIsSkippedAndDetectionGoesOn) {
  // Pass 2, the first update: a box 0.2 model pixels high maps to less than a row; pass 3: a
  // proper box.
  script = [](int call) {
    if (call <= 2) return std::vector<Detection>{box(1, 10, 10, 100, 10.2)};
    return std::vector<Detection>{box(2, 0, 0, 240, 240)};
  };
  run_passes(3);
  ASSERT_TRUE(ended_by_stop());
  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(decode(items[0].images[0]).size(), cv::Size(640, 360));
}

TEST_F(TextDetectorTest, FirstFrameNeverReachesTheCollection) {
  // A box whose line is seen first in start's call and again, with the same area, in the first
  // update (pass 2). Had start's result reached the collection, that update would find the line
  // settled.
  script = [](int call) {
    return std::vector<Detection>{box(1, 0, 0, 30.0 * (call + 1), 480),
                                  detection(5, LINE, 2, 2, 20, 10)};
  };
  run_passes(3);
  const std::vector<DetectionItem> items = take_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(decode(items[0].images[0]).cols, 80 * 4) << "reported in pass 3, not in pass 2";
  for (const cv::Size& size : seen) EXPECT_EQ(size, cv::Size(480, 480));
}

TEST_F(TextDetectorTest, StopEndsTheRunAndTheNextStartBeginsAfresh) {
  script = [](int) { return std::vector<Detection>{box(1, 0, 0, 240, 240)}; };
  run_passes(2);
  EXPECT_TRUE(ended_by_stop());
  EXPECT_EQ(fetches, 4) << "no pass after the stop";
  run_passes(2);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(take_items().size(), 2u) << "the box is reported again in the new run";
}

TEST_F(TextDetectorTest, AnUpdateReportsWithoutWaitingForTheNextFrame) {
  // Pass 2 makes the first update, while fetch 4 is made for pass 3; that fetch lasts until an
  // item is reported. Had the update waited for the fetch, nothing would ever be reported.
  script = [](int) { return std::vector<Detection>{box(1, 0, 0, 240, 240)}; };
  hold_at = 4;
  stop_at = 5;
  spawn_start();
  run();
  EXPECT_TRUE(ended_by_stop());
  EXPECT_EQ(take_items().size(), 1u);
}

TEST_F(TextDetectorTest, LoopFailureEndsTheRunWithItAndTheNextRunBeginsAfresh) {
  script = [](int) { return std::vector<Detection>{box(1, 0, 0, 240, 240)}; };
  fail_at = 5;  // in the third pass
  spawn_start();
  run();
  EXPECT_EQ(fetches, 5);
  std::exception_ptr failure;
  EXPECT_EQ(take_items(&failure).size(), 1u) << "items reported before the failure stay";
  EXPECT_EQ(what(failure), "frame lost");

  fail_at = 0;
  run_passes(2);
  EXPECT_TRUE(ended_by_stop());
  EXPECT_EQ(take_items().size(), 1u);
  EXPECT_EQ(loads, 2);
}

TEST_F(TextDetectorTest, FramesMissingForAWhileSkipPassesAndDetectionGoesOn) {
  // Each call gives a new box, so every pass with an update reports one; its width tells the
  // call. Fetches 4 to 6 fail for now and fetch 8 is empty: those frames reach no model call,
  // and the time spent on them does not count, but the passes before them do.
  script = [](int call) { return std::vector<Detection>{box(call, 0, 0, 30.0 * call, 480)}; };
  unavailable_from = 4;
  unavailable_to = 7;
  empty_at = 8;
  stop_at = 12;
  spawn_start();
  run();
  ASSERT_TRUE(ended_by_stop());
  std::exception_ptr failure;
  const auto items = take_items(&failure);
  EXPECT_EQ(failure, nullptr);
  // Frames 2, 3, 7, 9, 10 and 11 are seen, besides start's: six passes.
  EXPECT_EQ(seen.size(), 7u);
  std::vector<int> calls;
  for (const DetectionItem& item : items) calls.push_back(decode(item.images[0]).cols / 80);
  EXPECT_EQ(calls, (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST_F(TextDetectorTest, FramesMissingForTooLongEndTheLoop) {
  dt = 1.0;  // fetch time, as the clock sees it
  unavailable_from = 3;
  unavailable_to = 1000;
  spawn_start();
  run();
  std::exception_ptr failure;
  take_items(&failure);
  EXPECT_EQ(what(failure), "no frame for 5 s: no such input");
  EXPECT_EQ(fetches, 9) << "failing since fetch 3, more than 5 s at fetch 9";
}

TEST_F(TextDetectorTest, CropComesFromTheFrameTheModelSaw) {
  // Frame n is grey level n; every call reports a new box, and the model notes the level it saw.
  std::vector<int> levels_seen;
  class LevelModel : public TrackingModel {
   public:
    explicit LevelModel(std::vector<int>& levels) : levels_(levels) {}
    TrackingResult track(const cv::Mat& image, float) override {
      levels_.push_back(image.at<cv::Vec3b>(240, 240)[0]);
      ++calls_;
      return TrackingResult{NAMES, {box(calls_, 0, 0, 480, 480)}};
    }

   private:
    std::vector<int>& levels_;
    long long calls_ = 0;
  };
  int fetched = 0;
  TextDetector levels([&] { return std::make_unique<LevelModel>(levels_seen); },
                      [this] { return now += 0.25; },
                      DetectorOptions{.settle_updates = 1, .readable_reports = false});
  FrameStream frames = [&]() -> asio::awaitable<cv::Mat> {
    ++fetched;
    co_return cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(20 * fetched));
  };
  std::vector<int> cropped;
  const auto take = [&](DetectionItem item) {
    cropped.push_back(decode(item.images[0]).at<cv::Vec3b>(360, 640)[0]);
    if (cropped.size() == 5u) spawn_stop();
  };
  asio::co_spawn(io, levels.run(std::move(frames), take),
                 asio::bind_cancellation_slot(stop_signal.slot(), asio::detached));
  run();
  // Call 0 is start's and call 1 the first pass's, which starts the loop's count of time; call k
  // (k >= 2) made report k - 1.
  ASSERT_GE(levels_seen.size(), 7u);
  ASSERT_GE(cropped.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(cropped[i], levels_seen[i + 2], 3) << i;
  run();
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
