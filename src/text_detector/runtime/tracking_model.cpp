/*
 * Turns an ONNX file into a ready model and answers its tracking calls. Loading checks the
 * requested task, reads the whole file, parses its metadata and builds the detector, failing at
 * the first step that doesn't fit. Each call then gets boxes from the detector or from the
 * previous run's cache and passes them to the tracker, whose state carries over between calls.
 */
#include "text_detector/runtime/tracking_model.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "text_detector/runtime/byte_tracker.hpp"
#include "text_detector/runtime/model_info.hpp"
#include "text_detector/runtime/onnx_metadata.hpp"
#include "text_detector/runtime/same_pixels.hpp"
#include "text_detector/runtime/yolo_detector.hpp"

namespace tds {

namespace {

constexpr std::string_view DETECT_TASK = "detect";

/// Detector and tracker of one loaded model. A result lists the detections by falling confidence,
/// equal ones in the model's output order.
class YoloTrackingModel final : public TrackingModel {
 public:
  // The tracker reads the groups from the member `detector_`, not from the moved-from parameter,
  // so `detector_` must stay declared before `tracker_`.
  YoloTrackingModel(std::vector<std::string> names, runtime::YoloDetector detector)
      : names_(std::move(names)),
        detector_(std::move(detector)),
        tracker_({}, detector_.groups()) {}

  TrackingResult track(const cv::Mat& image, float confidence_threshold) override {
    TrackingResult result;
    // The cached boxes were filtered by the threshold of their run, so a new threshold needs a new
    // run even on the same image. On the first call `last_image_` is empty and can't match.
    result.unchanged_image =
        confidence_threshold == last_threshold_ && same_pixels(image, last_image_);
    if (!result.unchanged_image) {
      // If detection throws, the cache still holds the matching image, threshold and boxes of the
      // last successful run. The deep copy keeps later writes to the caller's buffer from changing
      // the reference image.
      found_ = detector_.detect(image, confidence_threshold);
      image.copyTo(last_image_);
      last_threshold_ = confidence_threshold;
    }
    const std::vector<runtime::ScoredBox>& found = found_;
    // The tracker is updated even when the model was skipped, so a still picture counts as another
    // frame for it. `ids[i]` belongs to `found[i]`.
    const auto ids = tracker_.update(found);
    result.names = names_;
    result.detections.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) result.detections.push_back({found[i], ids[i]});
    return result;
  }

 private:
  std::vector<std::string> names_;
  runtime::YoloDetector detector_;
  runtime::ByteTracker tracker_;
  cv::Mat last_image_;  ///< a copy of the image the model last ran on
  float last_threshold_ = 0;
  std::vector<runtime::ScoredBox> found_;  ///< the model's detections in that image
};

std::string read_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    throw std::runtime_error("model file not found: " + file.string());
  }
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw std::runtime_error("model file is not a regular file: " + file.string());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("can't open model file: " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("can't read model file: " + file.string());
  return bytes;
}

}  // namespace

std::unique_ptr<TrackingModel> load_tracking_model(const std::filesystem::path& onnx_file,
                                                   std::string_view task) {
  if (task != DETECT_TASK) {
    throw std::runtime_error("unsupported task \"" + std::string(task) +
                             "\": only \"detect\" models can be loaded");
  }
  const std::string bytes = read_file(onnx_file);
  try {
    const auto facts = runtime::read_onnx_model_facts(bytes);
    auto info = runtime::read_model_info(facts);
    // Metadata without a task entry is accepted; a task that is present must match.
    if (info.task && *info.task != task) {
      throw std::runtime_error("the model is for the task \"" + *info.task + "\", not \"" +
                               std::string(task) + "\"");
    }
    runtime::YoloDetector detector(bytes, facts, info);
    // The names are moved out only after the detector has been built from `info`.
    return std::make_unique<YoloTrackingModel>(std::move(info.names), std::move(detector));
  } catch (const std::runtime_error& e) {
    // Puts the path before parsing and import errors; `read_file` is called outside the try
    // because its messages already name the file.
    throw std::runtime_error(onnx_file.string() + ": " + e.what());
  }
}

}  // namespace tds
