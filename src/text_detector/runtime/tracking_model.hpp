#pragma once

#include <filesystem>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_detector/runtime/box.hpp"

namespace tds {

/// OpenCV worker threads for inference, chosen by measurement on a two-core machine. OpenCV's
/// thread count is the whole process's, so the program that runs the model sets it
/// (cv::setNumThreads).
constexpr int INFERENCE_THREADS = 2;

/// One detection of a tracking call, in pixels of the image given to the call: the detector's
/// box, and the track that follows it.
struct Detection {
  runtime::ScoredBox found;
  std::optional<long long> track_id;  ///< present only while a track follows the detection
};

/// The result for one image: the class-name table (index = class number) and the detections.
struct TrackingResult {
  std::vector<std::string> names;
  std::vector<Detection> detections;
  /// The image was the same, pixel for pixel, as the one of the call before: the model did not
  /// run, and its detections of that image went to the tracker again.
  bool unchanged_image = false;
};

/// A loaded detection model with its own tracker state, carried from call to call. An image equal
/// to the previous call's is not run through the model again; its detections are reused, so the
/// result is what the model would have given.
class TrackingModel {
 public:
  virtual ~TrackingModel() = default;
  /// Detects and tracks on one 8-bit BGR image.
  virtual TrackingResult track(const cv::Mat& image, float confidence_threshold) = 0;
};

/// Loads a YOLO detection model stored as ONNX for `task` ("detect"); throws std::runtime_error
/// with a clear message for a missing, unreadable or unsuitable file.
std::unique_ptr<TrackingModel> load_tracking_model(const std::filesystem::path& onnx_file,
                                                   std::string_view task);

}  // namespace tds
