#pragma once

#include <opencv2/core/mat.hpp>
#include <vector>

#include "text_detector/runtime/box.hpp"

namespace tds::runtime {

/// How a YOLO model lays out its detection output.
enum class OutputLayout {
  CLASS_SCORES,  ///< current exporter: [1, 4 + classes, N], rows cx, cy, w, h, one score per class
  OBJECTNESS,    ///< classic YOLOv5: [1, N, 5 + classes], columns cx, cy, w, h, objectness, scores
};

/// Tells the layout of `output` (3-D with batch 1, or 2-D) from its shape and the class count;
/// when both would fit, the current exporter's. Throws std::runtime_error when neither fits.
OutputLayout output_layout(const cv::Mat& output, int class_count);

/// The candidate boxes of a float output whose score (the best class score, times the objectness
/// in the YOLOv5 layout) lies strictly above `confidence_threshold`, in the model input's pixels,
/// in the output's order; the class is the first with the best score.
std::vector<ScoredBox> decode_output(const cv::Mat& output, int class_count,
                                     float confidence_threshold);

}  // namespace tds::runtime
