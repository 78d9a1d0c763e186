#include "text_detector/text_detector.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/base64.hpp"
#include "common/log.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr float CONFIDENCE_THRESHOLD = 0.4f;
constexpr char MODEL_FILE[] = "tarnuv5n.onnx";
constexpr char MODEL_TASK[] = "detect";
constexpr auto STOP_TIMEOUT = std::chrono::seconds(1);

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The 480x480 copy of a full frame that the model sees; throws for an empty frame.
cv::Mat model_image(const cv::Mat& frame) {
  cv::Mat resized;
  cv::resize(frame, resized, cv::Size(IMGSZ, IMGSZ));
  return resized;
}

/// The one result of a tracking call on one image.
TrackingResult track(TrackingModel& model, const cv::Mat& image) {
  std::vector<TrackingResult> results = model.track(image, CONFIDENCE_THRESHOLD);
  if (results.empty()) throw std::runtime_error("the tracking call gave no result");
  return std::move(results.front());
}

/// The tracked detections of a result, keyed by track id in the order of first insertion; a
/// later detection with the same id replaces the earlier one in its place.
TrackingObjectMap tracked_objects(const TrackingResult& result) {
  TrackingObjectMap objs;
  for (const Detection& d : result.detections) {
    if (!d.track_id || !d.class_id) continue;
    const long long oid = *d.track_id;
    const std::string& class_name = result.names.at(static_cast<std::size_t>(*d.class_id));
    objs.insert_or_assign(
        oid, TrackingObject(oid, class_name, Rect(d.x1, d.y1, d.x2 - d.x1, d.y2 - d.y1)));
  }
  return objs;
}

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

}  // namespace

/// One run: the loop task's own stop flag, collection and queue, and how the task ended.
/// Shared by the detector (while it holds the run) and the loop task (until it ends).
struct TextDetector::Run {
  Run(const asio::any_io_executor& executor, DetectionQueue& queue, Clock clock)
      : queue(queue), clock(std::move(clock)), ended_signal(executor) {
    ended_signal.expires_at(asio::steady_timer::time_point::max());
  }

  /// Suspends until the loop task has ended; ends early when the awaiting task is cancelled.
  asio::awaitable<void> wait_ended() {
    while (!ended) {
      boost::system::error_code ec;
      co_await ended_signal.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  void on_end(std::exception_ptr e) {
    ended = true;
    failure = e;
    ended_signal.cancel();
  }

  bool stopped = false;
  TrackingObjectCollection object_collection;
  DetectionQueue& queue;
  Clock clock;
  bool ended = false;
  std::exception_ptr failure;
  asio::steady_timer ended_signal;  ///< never expires; cancelled when the task ends
  asio::cancellation_signal cancel;
};

TextDetector::TextDetector(asio::any_io_executor executor, ModelLoader loader, Clock clock)
    : executor_(std::move(executor)), loader_(std::move(loader)), clock_(std::move(clock)) {
  if (!loader_)
    loader_ = [] {
#ifdef TDS_HAVE_DETECTION_RUNTIME
      return load_tracking_model(MODEL_FILE, MODEL_TASK);
#else
      throw std::runtime_error(std::string("cannot load ") + MODEL_FILE +
                               ": the detection runtime is not built in");
      return std::unique_ptr<TrackingModel>();
#endif
    };
  if (!clock_) clock_ = steady_seconds;
}

TextDetector::~TextDetector() {
  if (process_task_) process_task_->stopped = true;
}

void TextDetector::start(FrameStream frame_stream, DetectionQueue& queue) {
  if (process_task_) process_task_->stopped = true;
  stopped_ = false;
  auto run = std::make_shared<Run>(executor_, queue, clock_);
  const cv::Mat first_image = model_image(frame_stream());
  std::unique_ptr<TrackingModel> model = loader_();
  track(*model, first_image);

  asio::co_spawn(executor_, process(run, std::move(model), std::move(frame_stream)),
                 asio::bind_cancellation_slot(run->cancel.slot(),
                                              [run](std::exception_ptr e) { run->on_end(e); }));
  process_task_ = std::move(run);
}

asio::awaitable<void> TextDetector::stop() {
  stopped_ = true;
  const std::shared_ptr<Run> run = process_task_;
  if (!run) co_return;
  run->stopped = true;
  if (!run->ended) {
    asio::steady_timer deadline(executor_, STOP_TIMEOUT);
    co_await (run->wait_ended() || deadline.async_wait(asio::use_awaitable));
    if (!run->ended) {
      run->cancel.emit(asio::cancellation_type::terminal);
      co_await run->wait_ended();
      throw std::runtime_error("the detector loop did not end within 1 s");
    }
  }
  if (run->failure) std::rethrow_exception(run->failure);
  if (process_task_ == run) process_task_.reset();
}

asio::awaitable<void> TextDetector::process(std::shared_ptr<Run> run,
                                            std::unique_ptr<TrackingModel> model,
                                            FrameStream frame_stream) {
  const auto executor = co_await asio::this_coro::executor;
  // The task begins at the next turn of the loop, not inside the `start` that created it.
  co_await asio::post(executor, asio::use_awaitable);

  double last_time = run->clock();
  double delta_acc = 0;
  while (!run->stopped) {
    const cv::Mat frame = frame_stream();
    const TrackingResult result = track(*model, model_image(frame));
    delta_acc += run->clock() - last_time;
    if (delta_acc >= UPDATE_INTERVAL) {
      delta_acc = 0;
      report(*run, result, frame);
    }
    last_time = run->clock();
    co_await asio::post(executor, asio::use_awaitable);
  }
}

void TextDetector::report(Run& run, const TrackingResult& result, const cv::Mat& frame) {
  TrackingObjectCollection& collection = run.object_collection;
  collection.set_objects(tracked_objects(result));
  collection.update();
  const std::vector<TrackingObject> scannables = collection.get_scannables();
  if (scannables.empty()) return;

  log_line("found scannables!");
  const cv::Mat cut = crop(frame, to_frame(scannables.front().rect, frame));
  if (cut.empty()) return;  // thinner than a pixel of the frame: nothing to scan
  run.queue.put(DetectionItem{{img2base64(cut)}, img2base64(frame)});
}

cv::Mat TextDetector::crop(const cv::Mat& image, const Rect& rect) {
  const int row_begin = truncated_within(rect.y, image.rows);
  const int row_end = truncated_within(rect.y2, image.rows);
  const int col_begin = truncated_within(rect.x, image.cols);
  const int col_end = truncated_within(rect.x2, image.cols);
  if (row_begin >= row_end || col_begin >= col_end) return cv::Mat();
  return image(cv::Range(row_begin, row_end), cv::Range(col_begin, col_end));
}

std::string TextDetector::img2base64(const cv::Mat& image) {
  std::vector<std::uint8_t> jpeg;
  cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
  return "data:image/jpg;base64," + base64_encode(std::span<const std::uint8_t>(jpeg));
}

bool TextDetector::stopped() const {
  return stopped_;
}

const TrackingObjectCollection* TextDetector::object_collection() const {
  return process_task_ ? &process_task_->object_collection : nullptr;
}

DetectionQueue* TextDetector::queue() const {
  return process_task_ ? &process_task_->queue : nullptr;
}

}  // namespace tds
