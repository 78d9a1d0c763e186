#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>

#include "obs/frame_stream.hpp"
#include "text_detector/detection_item.hpp"
#include "text_detector/rect.hpp"
#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/tracking_collection.hpp"

namespace tds {

/// Seconds of accumulated loop time between two updates of the tracking collection.
inline constexpr double UPDATE_INTERVAL = 0.2;

/// Turns a stream of full frames into detection items for settled dialogue boxes.
class TextDetector {
 public:
  using ModelLoader = std::function<std::unique_ptr<TrackingModel>()>;
  using Clock = std::function<double()>;  ///< seconds, monotonic

  /// Does no work. Defaults: `tarnuv5n.onnx` in the working directory, a steady clock.
  explicit TextDetector(boost::asio::any_io_executor executor, ModelLoader loader = {},
                        Clock clock = {});
  ~TextDetector();

  /// Grabs a first frame, loads the model, makes one tracking call and starts the loop task.
  void start(FrameStream frame_stream, DetectionQueue& queue);
  /// Ends the loop (at most 1 s); rethrows the loop's own failure or a time-out.
  boost::asio::awaitable<void> stop();

  /// The part of `image` inside `rect` (truncated row and column ranges, kept inside the image).
  static cv::Mat crop(const cv::Mat& image, const Rect& rect);
  /// "data:image/jpg;base64," and the base64 of `image` encoded as JPEG at quality 95.
  static std::string img2base64(const cv::Mat& image);

  bool stopped = false;
  std::optional<TrackingObjectCollection> object_collection;
  DetectionQueue* queue = nullptr;
  // process_task: held privately below.

 private:
  struct LoopTask;
  std::shared_ptr<LoopTask> process_task_;
  boost::asio::any_io_executor executor_;
  ModelLoader loader_;
  Clock clock_;
};

}  // namespace tds
