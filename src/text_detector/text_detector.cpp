#include "text_detector/text_detector.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/base64.hpp"
#include "common/cancelled.hpp"
#include "common/log.hpp"
#include "common/steady_clock.hpp"
#include "text_detector/model_worker.hpp"
#include "text_detector/pass_pacer.hpp"
#include "text_detector/pass_tally.hpp"
#include "text_detector/runtime/byte_tracker.hpp"
#include "text_detector/runtime/same_pixels.hpp"
#include "text_detector/settle_note.hpp"
#include "text_detector/update_pictures.hpp"
#include "text_detector/whole_marks.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr float CONFIDENCE_THRESHOLD = 0.4f;
// A line the tracker can't follow is invisible to the collection, and its box may pass as settled.
static_assert(runtime::TRACK_HIGH_THRESH <= CONFIDENCE_THRESHOLD &&
                  runtime::NEW_TRACK_THRESH <= CONFIDENCE_THRESHOLD,
              "every detection let through must be able to start a track");
// Frame pixels that a crop reaches beyond the box and its lines, so that no glyph's edge is cut:
// at 4, the model's box ending 2-3 pixels inside a name plate cut the top of the name.
constexpr int CROP_MARGIN = 8;
constexpr char MODEL_FILE[] = "tarnuv5n.onnx";
constexpr char MODEL_TASK[] = "detect";

/// The 480x480 copy of a full frame that the model sees; throws for an empty frame.
cv::Mat model_image(const cv::Mat& frame) {
  cv::Mat resized;
  cv::resize(frame, resized, cv::Size(IMGSZ, IMGSZ));
  return resized;
}

/// The tracking call on one full frame.
TrackingResult track(TrackingModel& model, const cv::Mat& frame) {
  return model.track(model_image(frame), CONFIDENCE_THRESHOLD);
}

/// The tracked detections of a result, keyed by track id in the order of first insertion; a
/// later detection with the same id replaces the earlier one in its place.
TrackingObjectMap tracked_objects(const TrackingResult& result) {
  TrackingObjectMap objs;
  for (const Detection& d : result.detections) {
    if (!d.track_id) continue;
    const long long oid = *d.track_id;
    const std::string& class_name = result.names.at(static_cast<std::size_t>(d.found.class_id));
    objs.insert_or_assign(oid, TrackingObject(oid, class_name, to_rect(d.found.box)));
  }
  return objs;
}

/// A grab's frame (empty when the grab gave none), and the time on the detector's clock at which
/// the grab began.
struct TimedFrame {
  cv::Mat image;
  double time = 0;
};

/// Maps a rectangle of the model image onto a frame of the given size.
Rect to_frame(const Rect& rect, const cv::Mat& frame) {
  const double width = frame.cols, height = frame.rows;
  return Rect(rect.x / IMGSZ * width, rect.y / IMGSZ * height, rect.w / IMGSZ * width,
              rect.h / IMGSZ * height);
}

/// int(v) kept within [0, limit]; NaN counts as 0.
int truncated_within(double v, int limit) {
  if (!(v > 0)) return 0;
  if (v >= limit) return limit;
  return static_cast<int>(v);
}

/// The whole pixels of `image` that `rect` covers, each side truncated; empty when none.
cv::Rect pixels_of(const Rect& rect, const cv::Mat& image) {
  const int row_begin = truncated_within(rect.y, image.rows);
  const int row_end = truncated_within(rect.y2, image.rows);
  const int col_begin = truncated_within(rect.x, image.cols);
  const int col_end = truncated_within(rect.x2, image.cols);
  if (row_begin >= row_end || col_begin >= col_end) return cv::Rect();
  return cv::Rect(cv::Point(col_begin, row_begin), cv::Point(col_end, row_end));
}

/// The crop of a report that shows `region` (model pixels): with a margin, and no glyph or name
/// plate cut in half at its edges.
cv::Rect readable_crop(const cv::Mat& frame, const Rect& region) {
  return whole_marks(frame, pixels_of(to_frame(region, frame), frame), CROP_MARGIN);
}

}  // namespace

/// One run's frames, model and collection, owned by `run` for as long as it lasts.
struct TextDetector::Run {
  /// The next frame, or an empty one when the pass has to be skipped. Throws when frames have
  /// failed for too long, or for a failure that won't pass.
  asio::awaitable<TimedFrame> grab() {
    const double time = co_await pacer.pace();
    std::optional<std::string> problem;
    try {
      cv::Mat frame = co_await frames();
      if (!frame.empty()) {
        failing_since.reset();
        co_return TimedFrame{std::move(frame), time};
      }
      note_failure("the frame cannot be decoded");
      co_return TimedFrame{{}, time};
    } catch (const FrameUnavailable& e) {
      problem = e.what();
    }
    note_failure(*problem);
    asio::steady_timer pause(co_await asio::this_coro::executor,
                             steady_duration(FRAME_RETRY_PAUSE));
    co_await pause.async_wait(asio::use_awaitable);
    co_return TimedFrame{{}, time};
  }

  void note_failure(const std::string& problem) {
    const double now = clock();
    if (!failing_since) failing_since = now;
    if (now - *failing_since > FRAME_FAILURE_LIMIT)
      throw std::runtime_error("no frame for " +
                               std::to_string(static_cast<int>(FRAME_FAILURE_LIMIT)) +
                               " s: " + problem);
  }

  /// The tracking call on `frame`, on the worker thread.
  asio::awaitable<TrackingResult> infer(const cv::Mat& frame, double& seconds_taken) {
    const auto call = [model = model, frame, &seconds_taken] {
      const double begin = steady_seconds();
      TrackingResult result = track(*model, frame);
      seconds_taken = steady_seconds() - begin;
      return result;
    };
    co_return co_await worker.run(call);
  }

  asio::awaitable<TimedFrame> timed_grab(double& seconds_taken) {
    const double begin = steady_seconds();
    TimedFrame frame = co_await grab();
    seconds_taken = steady_seconds() - begin;
    co_return frame;
  }

  FrameStream frames;
  std::shared_ptr<TrackingModel> model;  ///< used on the worker thread only
  ModelWorker& worker;
  Clock clock;
  Report report;
  TrackingObjectCollection object_collection;
  /// The pictures of the collection updates; absent without `DetectorOptions::readable_reports`.
  std::optional<UpdatePictures> pictures;
  PassPacer pacer;     ///< paces the frame requests, one per pass
  bool still = false;  ///< the latest pass's picture was the same as the one before
  /// This update's frame is the same as that of the pass before, which showed it first.
  bool rested_between = false;
  PassTally tally;
  std::optional<double> failing_since;
};

TextDetector::TextDetector(ModelLoader loader, Clock clock, DetectorOptions options)
    : loader_(std::move(loader)), clock_(std::move(clock)), options_(options) {
  if (!loader_) loader_ = [] { return load_tracking_model(MODEL_FILE, MODEL_TASK); };
  if (!clock_) clock_ = steady_seconds;
}

TextDetector::~TextDetector() = default;

asio::awaitable<void> TextDetector::start(FrameStream frames, Report report) {
  started_.reset();
  if (!worker_) worker_ = std::make_unique<ModelWorker>();
  const cv::Mat first_frame = co_await frames();
  if (first_frame.empty()) throw std::runtime_error("the first frame could not be decoded");
  // Jobs are named: GCC destroys a temporary argument of a coroutine inside co_await twice.
  const auto load = [loader = loader_] { return std::shared_ptr<TrackingModel>(loader()); };
  std::shared_ptr<TrackingModel> model = co_await worker_->run(load);
  const auto first_call = [model, first_frame] { return track(*model, first_frame); };
  co_await worker_->run(first_call);

  started_.reset(new Run{
      std::move(frames),
      std::move(model),
      *worker_,
      clock_,
      std::move(report),
      TrackingObjectCollection(options_.settle_updates),
      options_.readable_reports ? std::optional<UpdatePictures>(std::in_place) : std::nullopt,
      PassPacer(options_.max_pass_rate, clock_),
      false,
      false,
      {},
      {}});
}

asio::awaitable<void> TextDetector::loop() {
  if (!started_) throw std::logic_error("no run has been started");
  const std::unique_ptr<Run> run = std::move(started_);
  co_await process(*run);
}

asio::awaitable<void> TextDetector::run(FrameStream frames, Report report) {
  co_await start(std::move(frames), std::move(report));
  co_await loop();
}

asio::awaitable<void> TextDetector::process(Run& run) {
  // Loop time is counted from grab start to grab start, which the pacer spaces exactly: a paced
  // loop updates on every k-th frame, never a frame late for a few milliseconds' difference.
  TimedFrame frame;
  double counted_to = 0;  // the loop time counted so far ends here
  double delta_acc = 0;
  double picture_since = 0;           // the frame time at which the latest picture first showed
  std::optional<double> last_update;  // the frame time of the latest update
  cv::Mat previous;                   // the frame of the pass before
  for (;;) {
    // A stop ends the run here, or at the grab or pause it cancels.
    if (co_await cancelled()) throw boost::system::system_error(asio::error::operation_aborted);
    if (frame.image.empty()) {
      // Time without a frame does not count towards the update interval.
      frame = co_await run.grab();
      counted_to = frame.time;
      continue;
    }
    const double pass_begin = steady_seconds();
    PassStages stages;
    delta_acc += frame.time - counted_to;
    counted_to = frame.time;
    const bool update = delta_acc >= UPDATE_INTERVAL;
    if (update) delta_acc = 0;
    // The model's copy can lose a small glyph: the picture has rested only if the frame has
    // where a report would show text, or, before any box, everywhere.
    bool rested = false;
    if (run.pictures) {
      run.pictures->pass(frame.image);
      const std::vector<ReadRegion> read = run.object_collection.read_regions();
      rested = read.empty() ? same_pixels(frame.image, previous) : run.pictures->rested(read);
    }
    previous = frame.image;
    if (!rested) picture_since = counted_to;
    // This update's frame showed first at a pass between, after the latest update: the time
    // since counts towards the next update. The frame changed since the latest update then, so
    // this update does not count as one of standing still.
    run.rested_between =
        update && rested && run.pictures && last_update && picture_since > *last_update;
    if (run.rested_between) delta_acc = counted_to - picture_since;
    if (update) last_update = counted_to;
    // On a still picture only an update can tell something new: the next grab waits for it.
    run.pacer.hold_until(run.still ? std::optional(counted_to + UPDATE_INTERVAL - delta_acc)
                                   : std::nullopt);
    // The model works on this frame while the next one is grabbed; an update goes out as soon as
    // the model is done, without waiting for the next frame.
    frame = co_await (examine(run, frame.image, update, stages) && run.timed_grab(stages.grab));
    // A pass whose next grab failed still counts up to that grab.
    if (frame.image.empty()) delta_acc += frame.time - counted_to;
    stages.pass = steady_seconds() - pass_begin;
    if (observer_) observer_(stages);
  }
}

asio::awaitable<void> TextDetector::examine(Run& run, const cv::Mat& frame, bool update,
                                            PassStages& stages) {
  const TrackingResult result = co_await run.infer(frame, stages.inference);
  if (auto line = run.tally.count(result.unchanged_image, run.clock())) log_debug(*line);
  run.still = result.unchanged_image;
  if (!update) {
    run.object_collection.observe(tracked_objects(result));
    co_return;
  }
  const double report_begin = steady_seconds();
  report(run, result, frame);
  stages.report = steady_seconds() - report_begin;
}

void TextDetector::report(Run& run, const TrackingResult& result, const cv::Mat& frame) {
  TrackingObjectCollection& collection = run.object_collection;
  collection.set_objects(tracked_objects(result));
  if (run.pictures) {
    run.pictures->take(run.rested_between);
    collection.update(*run.pictures);
  } else {
    collection.update();
  }
  // Every box that settled in this update is reported: the collection has marked them all, so a
  // box left out here would not be offered again while it stays settled.
  std::string screenshot;
  for (const TrackingObject& scannable : collection.get_scannables()) {
    if (debug_log_enabled()) log_debug(to_string(settle_note(scannable, collection, result)));
    log_line("found scannables!");
    const cv::Rect region = run.pictures ? readable_crop(frame, collection.report_region(scannable))
                                         : pixels_of(to_frame(scannable.rect, frame), frame);
    if (region.empty()) continue;  // thinner than a pixel of the frame: nothing to scan
    const cv::Mat cut = frame(region);
    if (screenshot.empty()) screenshot = img2base64(frame);
    run.report(DetectionItem{{img2base64(cut)}, screenshot});
  }
}

cv::Mat TextDetector::crop(const cv::Mat& image, const Rect& rect) {
  const cv::Rect pixels = pixels_of(rect, image);
  if (pixels.empty()) return cv::Mat();
  return image(pixels);
}

std::string TextDetector::img2base64(const cv::Mat& image) {
  std::vector<std::uint8_t> jpeg;
  cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
  return "data:image/jpg;base64," + base64_encode(std::span<const std::uint8_t>(jpeg));
}

}  // namespace tds
