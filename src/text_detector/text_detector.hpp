#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

#include "text_detector/detection_item.hpp"
#include "text_detector/detector_options.hpp"
#include "text_detector/frame_stream.hpp"
#include "text_detector/rect.hpp"
#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/tracking_collection.hpp"

namespace tds {

class ModelWorker;

/// Seconds of accumulated loop time between two updates of the tracking collection.
inline constexpr double UPDATE_INTERVAL = 0.2;
/// Pause before grabbing again when no frame could be had.
inline constexpr double FRAME_RETRY_PAUSE = 0.1;
/// Seconds for which frames may fail in a row before the loop gives up.
inline constexpr double FRAME_FAILURE_LIMIT = 5.0;

/// How long the stages of one pass took, in seconds (for benchmarks).
struct PassStages {
  double grab = 0;       ///< the next frame, fetched and decoded while the model ran
  double inference = 0;  ///< resize, model and tracker, on the model's worker thread
  double report = 0;     ///< collection update, crop and encoding (0 for passes without update)
  double pass = 0;       ///< the whole pass
};

/// Turns a stream of full frames into detection items for settled dialogue boxes.
///
/// Each `run` is one run: it owns a fresh model (with its tracker) and tracking collection for
/// as long as it lasts. The model loads and runs on a worker thread that the detector owns, and
/// each pass grabs the next frame while the model works on the current one. With
/// `DetectorOptions::max_pass_rate`, the frames are asked for at most that many times a second
/// (so passes come at most as often), and while the picture stands still once per collection
/// update, started when that update falls due; a debug line counts the passes every few seconds,
/// and those whose picture had not changed, on which the model did not run again. Decisions where
/// the loop could go wrong quietly:
/// - Cancelling the run ends it at once: the frame grab in flight is cancelled, the worker's
///   current job is waited for, and a pass whose frame was not had reports nothing.
/// - A frame that can't be had for now (FrameUnavailable: wait FRAME_RETRY_PAUSE) or that is empty
///   skips the pass: nothing reaches the tracker or the collection. Failures that go on for more
///   than FRAME_FAILURE_LIMIT seconds, or any other failure, end the run with that failure.
/// - Every box that settles in an update gives its own detection item (each with its crop and the
///   whole frame) and its own "found scannables!" line; a settled box whose crop comes out empty
///   gives no item.
/// - The passes between two collection updates hand their tracked detections to the collection's
///   `observe`, so that settling over several updates sees every frame of them.
/// - With `DetectorOptions::readable_reports`, an update whose frame is the same, pixel for pixel,
///   as that of the pass before, which showed it first after the latest update, counts the time
///   since then towards the next update: the settle window runs from when the picture came to
///   rest, not from the update that first saw it. The frame changed since the latest update then,
///   so that update does not count as one of standing still for any box, even where the pictures
///   of the two updates look alike (a full stop typed beside the glyph before); nor does it
///   unsettle a box whose picture did not change (a blinking indicator). The model's copy could
///   not tell that the frame rested: it can lose a glyph that small.
/// - With `DetectorOptions::readable_reports` the collection sees the pictures of its updates
///   (`UpdatePictures`) to confirm that a box has settled, and the crop holds the box and every
///   line that counts as its child, with CROP_MARGIN frame pixels all round, within the frame.
/// - Boxes are mapped to the full frame by the frame's own size, and the crop comes from the very
///   frame that the model saw.
class TextDetector {
 public:
  using ModelLoader = std::function<std::unique_ptr<TrackingModel>()>;
  using Clock = std::function<double()>;  ///< seconds, monotonic
  using PassObserver = std::function<void(const PassStages&)>;
  using Report = std::function<void(DetectionItem)>;

  /// Does no work. Defaults: `tarnuv5n.onnx` in the working directory for "detect", and the
  /// steady clock.
  explicit TextDetector(ModelLoader loader = {}, Clock clock = {}, DetectorOptions options = {});
  ~TextDetector();
  TextDetector(const TextDetector&) = delete;
  TextDetector& operator=(const TextDetector&) = delete;

  /// Begins a run, in place of any run begun before: grabs a first frame, loads the model and
  /// makes one tracking call. The run's detection items will go to `report`.
  boost::asio::awaitable<void> start(FrameStream frames, Report report);
  /// Makes passes over the run that `start` began, until it is cancelled (it then throws
  /// operation_aborted) or fails; the run ends with it.
  boost::asio::awaitable<void> loop();
  /// `start`, then `loop`.
  boost::asio::awaitable<void> run(FrameStream frames, Report report);

  /// Called after each pass with its stage times.
  void observe_passes(PassObserver observer) { observer_ = std::move(observer); }

  /// The part of `image` inside `rect`: rows int(y) to int(y2), columns int(x) to int(x2), end
  /// excluded, each range kept within the image. Shares the image's pixels; may be empty.
  static cv::Mat crop(const cv::Mat& image, const Rect& rect);
  /// "data:image/jpg;base64," and the base64 of `image` encoded as JPEG at quality 95.
  static std::string img2base64(const cv::Mat& image);

 private:
  struct Run;
  boost::asio::awaitable<void> process(Run& run);
  /// The model's call on one frame and, when `update`, the collection's update and its report.
  static boost::asio::awaitable<void> examine(Run& run, const cv::Mat& frame, bool update,
                                              PassStages& stages);
  static void report(Run& run, const TrackingResult& result, const cv::Mat& frame);

  ModelLoader loader_;
  Clock clock_;
  DetectorOptions options_;
  PassObserver observer_;
  std::unique_ptr<ModelWorker> worker_;
  std::unique_ptr<Run> started_;  ///< begun by `start`, not yet looped over
};

}  // namespace tds
