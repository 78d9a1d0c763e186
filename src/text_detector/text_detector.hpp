#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

#include "obs/frame_stream.hpp"
#include "text_detector/detection_item.hpp"
#include "text_detector/rect.hpp"
#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/tracking_collection.hpp"

namespace tds {

/// Seconds of accumulated loop time between two updates of the tracking collection.
inline constexpr double UPDATE_INTERVAL = 0.2;

/// Turns a stream of full frames into detection items for settled dialogue boxes.
///
/// Each `start` begins a run: its own stop flag, tracking collection, model (with the tracker's
/// state) and loop task, which puts into the given queue. Decisions where the loop could go
/// wrong quietly:
/// - `start` while a run is still held: the older run is told to stop and ends at its next test
///   of its own flag, without a further pass; the new run replaces it, so `stop` then waits for
///   the new run only, and an old run's failure is dropped. No two loops ever share a flag or a
///   collection, and an old loop never puts into the queue once the new `start` has begun.
/// - A settled box whose crop comes out empty (a box thinner than a pixel of the frame) gives no
///   detection item; the loop goes on and the box is not offered again until it settles anew.
/// - A box is mapped to the full frame with the frame's own width and height (1280 and 720 for
///   the frames that OBS is asked for), and `crop` keeps its ranges inside the image, so a frame
///   of another size still yields the matching part of itself.
/// - The frame of `start`'s tracking call only feeds the tracker; it never reaches the
///   collection or the queue.
class TextDetector {
 public:
  using ModelLoader = std::function<std::unique_ptr<TrackingModel>()>;
  using Clock = std::function<double()>;  ///< seconds, monotonic

  /// Does no work. Defaults: `tarnuv5n.onnx` in the working directory for "detect", and the
  /// steady clock.
  explicit TextDetector(boost::asio::any_io_executor executor, ModelLoader loader = {},
                        Clock clock = {});
  /// Tells a running loop to end at its next test; it touches nothing of the detector's after.
  ~TextDetector();
  TextDetector(const TextDetector&) = delete;
  TextDetector& operator=(const TextDetector&) = delete;

  /// Grabs a first frame, loads the model, makes one tracking call and starts the loop task,
  /// whose first pass comes after the caller has given its turn away. On a failure no loop task
  /// is created and the run held before stays held (told to stop).
  void start(FrameStream frame_stream, DetectionQueue& queue);
  /// Ends the loop, waiting at most 1 s, and lets go of the run. Rethrows the loop's own
  /// failure, keeping the run so that every later `stop` fails the same until the next `start`;
  /// throws a time-out (after cancelling the loop and waiting for its end) if it did not end.
  boost::asio::awaitable<void> stop();

  /// The part of `image` inside `rect`: rows int(y) to int(y2), columns int(x) to int(x2), end
  /// excluded, each range kept within the image. Shares the image's pixels; may be empty.
  static cv::Mat crop(const cv::Mat& image, const Rect& rect);
  /// "data:image/jpg;base64," and the base64 of `image` encoded as JPEG at quality 95.
  static std::string img2base64(const cv::Mat& image);

  /// Set by `stop`, cleared by `start`; a running loop tests its own run's copy of it.
  bool stopped() const;
  /// The current run's tracking collection, or null when no run is held.
  const TrackingObjectCollection* object_collection() const;
  /// The queue of the current run, or null when no run is held.
  DetectionQueue* queue() const;
  /// A loop task is held (running, or ended with a failure that `stop` has not cleared).
  bool has_process_task() const { return process_task_ != nullptr; }

 private:
  struct Run;
  static boost::asio::awaitable<void> process(std::shared_ptr<Run> run,
                                              std::unique_ptr<TrackingModel> model,
                                              FrameStream frame_stream);
  static void report(Run& run, const TrackingResult& result, const cv::Mat& frame);

  boost::asio::any_io_executor executor_;
  ModelLoader loader_;
  Clock clock_;
  bool stopped_ = false;
  std::shared_ptr<Run> process_task_;
};

}  // namespace tds
