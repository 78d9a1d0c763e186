#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/dnn.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_detector/runtime/box.hpp"
#include "text_detector/runtime/class_groups.hpp"
#include "text_detector/runtime/model_info.hpp"
#include "text_detector/runtime/onnx_metadata.hpp"

namespace tds::runtime {

/// IoU above which a box is dropped beside a better box of the same class group
/// (`ClassGroups::text_boxes`).
constexpr double NMS_IOU_THRESHOLD = 0.7;
/// Most detections kept per image.
constexpr std::size_t MAX_DETECTIONS = 300;
/// Multiple to which the side of an image is rounded up for a model without a fixed input size
/// and without a "stride" entry.
constexpr int DEFAULT_STRIDE = 32;

/// A YOLO detection model run with OpenCV's DNN module.
class YoloDetector {
 public:
  /// Builds the network from the bytes of an ONNX file; throws std::runtime_error when OpenCV
  /// can't import it.
  YoloDetector(std::string_view onnx_bytes, const OnnxModelFacts& facts, const ModelInfo& info);

  /// Detects on an 8-bit BGR image: scores strictly above `confidence_threshold`, NMS by class
  /// group, at most MAX_DETECTIONS boxes by falling score, in the image's pixels, clipped to it;
  /// boxes left without area are dropped.
  std::vector<ScoredBox> detect(const cv::Mat& image, float confidence_threshold);
  /// The class groups of the model's names that NMS keeps apart (`ClassGroups::text_boxes`).
  const ClassGroups& groups() const { return groups_; }

 private:
  /// The size that an image of `image_size` is resized to for the model: the model's fixed
  /// input size, or else the image's own size rounded up to the stride.
  ImageSize input_size_for(ImageSize image_size) const;

  cv::dnn::Net net_;
  std::string output_name_;
  std::optional<int> fixed_height_;
  std::optional<int> fixed_width_;
  int stride_ = DEFAULT_STRIDE;
  int class_count_ = 0;
  ClassGroups groups_;
};

}  // namespace tds::runtime
