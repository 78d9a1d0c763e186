/*
 * Turns the raw output matrix of a YOLO network into scored boxes. The shape and the class count
 * decide the layout, and each layout has its own loop: one takes a box from a column, the other
 * from a row. Both pick the best class, filter by score and convert centre and size to corners.
 * Overlapping boxes are all kept here; thinning them out is left to the caller.
 */
#include "text_detector/runtime/yolo_output.hpp"

#include <stdexcept>
#include <string>

namespace tds::runtime {

namespace {

constexpr int BOX_VALUES = 4;  // cx, cy, w, h

struct Shape {
  int rows = 0;
  int cols = 0;
};

Shape matrix_shape(const cv::Mat& output) {
  // A three-dimensional output must have a batch of one, whose dimension is dropped; a larger
  // batch ends in the error below.
  if (output.dims == 3 && output.size[0] == 1) return {output.size[1], output.size[2]};
  if (output.dims == 2) return {output.size[0], output.size[1]};
  std::string shape = "[";
  for (int i = 0; i < output.dims; ++i) {
    shape += (i ? ", " : "") + std::to_string(output.size[i]);
  }
  throw std::runtime_error("unexpected model output shape " + shape + "]");
}

Box box_from_centre(float cx, float cy, float w, float h) {
  return {cx - w / 2.0, cy - h / 2.0, cx + w / 2.0, cy + h / 2.0};
}

}  // namespace

OutputLayout output_layout(const cv::Mat& output, int class_count) {
  // With no classes, decode_output would still read one score, beyond the values that belong to
  // the box.
  if (class_count <= 0) throw std::runtime_error("the model has no classes");
  const auto [rows, cols] = matrix_shape(output);
  // With 80 classes, 84 rows mean class scores and 85 columns mean objectness. The order of the
  // tests matters for a shape that fits both, such as 6 x 7 with 2 classes.
  if (rows == BOX_VALUES + class_count) return OutputLayout::CLASS_SCORES;
  if (cols == BOX_VALUES + 1 + class_count) return OutputLayout::OBJECTNESS;
  throw std::runtime_error("model output [1, " + std::to_string(rows) + ", " +
                           std::to_string(cols) + "] fits neither [1, 4 + " +
                           std::to_string(class_count) + ", N] nor [1, N, 5 + " +
                           std::to_string(class_count) + "] for the model's class names");
}

std::vector<ScoredBox> decode_output(const cv::Mat& output, int class_count,
                                     float confidence_threshold) {
  if (output.depth() != CV_32F) throw std::runtime_error("model output is not float");
  const OutputLayout layout = output_layout(output, class_count);
  // The index arithmetic below assumes rows without gaps, which a clone has.
  const cv::Mat data = output.isContinuous() ? output : output.clone();
  const auto* values = data.ptr<float>();
  const auto [rows, cols] = matrix_shape(data);
  std::vector<ScoredBox> boxes;
  if (layout == OutputLayout::CLASS_SCORES) {
    const int count = cols;
    // The values of one box lie a whole row apart: with 8400 boxes, row 4 of box 10 is at 4 * 8400
    // + 10 = 33610.
    auto at = [&](int row, int i) { return values[static_cast<std::size_t>(row) * count + i]; };
    for (int i = 0; i < count; ++i) {
      int best = 0;
      for (int c = 1; c < class_count; ++c) {
        if (at(BOX_VALUES + c, i) > at(BOX_VALUES + best, i)) best = c;
      }
      const float score = at(BOX_VALUES + best, i);
      // Written as a negation so that a NaN score, for which the comparison is false, is dropped
      // too.
      if (!(score > confidence_threshold)) continue;
      boxes.push_back({box_from_centre(at(0, i), at(1, i), at(2, i), at(3, i)), score, best});
    }
  } else {
    for (int i = 0; i < rows; ++i) {
      const float* row = values + static_cast<std::size_t>(i) * cols;
      const float* scores = row + BOX_VALUES + 1;
      int best = 0;
      for (int c = 1; c < class_count; ++c) {
        if (scores[c] > scores[best]) best = c;
      }
      // Objectness is the same factor for each class of the row, so the best class can be picked
      // before it. A 0.9 objectness and a 0.5 class score give 0.45.
      const float score = row[BOX_VALUES] * scores[best];
      if (!(score > confidence_threshold)) continue;
      boxes.push_back({box_from_centre(row[0], row[1], row[2], row[3]), score, best});
    }
  }
  return boxes;
}

}  // namespace tds::runtime
