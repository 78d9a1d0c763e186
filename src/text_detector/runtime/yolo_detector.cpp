/*
 * Runs a YOLO network through OpenCV and returns boxes in the pixels of the given image. The
 * constructor imports the network and settles the output name, any fixed input sides and the
 * stride. Each detection picks an input size from these, stretches the image to it, decodes and
 * suppresses boxes in model input pixels, then scales the survivors back and clips them.
 */
#include "text_detector/runtime/yolo_detector.hpp"

#include <algorithm>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "text_detector/runtime/nms.hpp"
#include "text_detector/runtime/yolo_output.hpp"

namespace tds::runtime {

namespace {

constexpr std::size_t NCHW_RANK = 4;
constexpr std::size_t HEIGHT_AXIS = 2;
constexpr std::size_t WIDTH_AXIS = 3;
// Larger values in a model's metadata or input shape are taken for nonsense and ignored.
constexpr int MAX_FIXED_SIDE = 4096;
constexpr int MAX_STRIDE = 256;

// An absent result makes that side follow the image. The limit is checked on the 64-bit value,
// before it is narrowed to int.
std::optional<int> fixed_side(const std::optional<std::int64_t>& dim) {
  if (!dim || *dim > MAX_FIXED_SIDE) return std::nullopt;
  return static_cast<int>(*dim);
}

// With a multiple of 32, 481 gives 512 / 32 * 32 = 512, while 480 gives 511 / 32 * 32 = 480, so
// exact multiples stay as they are.
int round_up(int value, int multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

YoloDetector::YoloDetector(std::string_view onnx_bytes, const OnnxModelFacts& facts,
                           const ModelInfo& info)
    : class_count_(static_cast<int>(info.names.size())),
      groups_(ClassGroups::text_boxes(info.names)) {
  try {
    net_ = cv::dnn::readNetFromONNX(onnx_bytes.data(), onnx_bytes.size());
  } catch (const cv::Exception& e) {
    throw std::runtime_error("OpenCV can't import the model: " + std::string(e.what()));
  }
  if (net_.empty()) throw std::runtime_error("OpenCV imported an empty network");
  const auto outputs = net_.getUnconnectedOutLayersNames();
  if (outputs.empty()) throw std::runtime_error("the model has no outputs");
  output_name_ = outputs.front();
  // Prefers the file's first output, provided OpenCV knows it by that name; otherwise OpenCV's
  // first unconnected output stays.
  if (!facts.output_names.empty() &&
      std::find(outputs.begin(), outputs.end(), facts.output_names.front()) != outputs.end()) {
    output_name_ = facts.output_names.front();
  }
  // The rank check also guards the indexing of axes 2 and 3.
  if (facts.input_shape.size() == NCHW_RANK) {
    fixed_height_ = fixed_side(facts.input_shape[HEIGHT_AXIS]);
    fixed_width_ = fixed_side(facts.input_shape[WIDTH_AXIS]);
  }
  // A missing or larger stride leaves DEFAULT_STRIDE in place.
  if (info.stride && *info.stride <= MAX_STRIDE) stride_ = *info.stride;
}

ImageSize YoloDetector::input_size_for(ImageSize image_size) const {
  // Each side is decided separately: at stride 32 and with no fixed side, a 1080 x 1920 (height x
  // width) image gives 1088 x 1920.
  return {fixed_height_.value_or(round_up(image_size.height, stride_)),
          fixed_width_.value_or(round_up(image_size.width, stride_))};
}

std::vector<ScoredBox> YoloDetector::detect(const cv::Mat& image, float confidence_threshold) {
  if (image.empty() || image.type() != CV_8UC3) {
    throw std::runtime_error("the detector needs a non-empty 8-bit BGR image");
  }
  const ImageSize input = input_size_for({image.rows, image.cols});
  // Without cropping, both sides are stretched independently and the aspect ratio may change,
  // which is why the way back needs a scale for each axis.
  const cv::Mat blob = cv::dnn::blobFromImage(image, 1.0 / 255.0, {input.width, input.height},
                                              cv::Scalar(), /*swapRB=*/true, /*crop=*/false);
  net_.setInput(blob);
  const cv::Mat output = net_.forward(output_name_);
  auto boxes = non_max_suppression(decode_output(output, class_count_, confidence_threshold),
                                   NMS_IOU_THRESHOLD, MAX_DETECTIONS, groups_);
  // For an image 1000 wide and an input 1024 wide, x = 512 maps back to 500.
  const double scale_x = static_cast<double>(image.cols) / input.width;
  const double scale_y = static_cast<double>(image.rows) / input.height;
  const auto clip = [](double v, double limit) { return std::clamp(v, 0.0, limit); };
  std::vector<ScoredBox> detections;
  detections.reserve(boxes.size());
  for (auto found : boxes) {
    Box& b = found.box;
    b = {clip(b.x1 * scale_x, image.cols), clip(b.y1 * scale_y, image.rows),
         clip(b.x2 * scale_x, image.cols), clip(b.y2 * scale_y, image.rows)};
    // A box wholly outside the image collapses to zero width or height when clipped. Dropping it
    // keeps the score order but can leave fewer boxes than suppression returned.
    if (b.width() > 0 && b.height() > 0) detections.push_back(found);
  }
  return detections;
}

}  // namespace tds::runtime
