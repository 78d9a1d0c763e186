#pragma once

#include <algorithm>

namespace tds::runtime {

/// An axis-aligned box by its corners, in pixels.
struct Box {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  double width() const { return x2 - x1; }
  double height() const { return y2 - y1; }
  /// Area, zero for a box with no positive extent.
  double area() const { return std::max(0.0, width()) * std::max(0.0, height()); }
  bool operator==(const Box&) const = default;
};

/// The part that two boxes share (without positive extent when they don't overlap).
inline Box overlap_of(const Box& a, const Box& b) {
  return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

/// Intersection over union of two boxes; 0 when the union is empty.
inline double iou(const Box& a, const Box& b) {
  const double intersection = overlap_of(a, b).area();
  const double union_area = a.area() + b.area() - intersection;
  return union_area > 0 ? intersection / union_area : 0.0;
}

/// A box that the detector found, with its score and class number.
struct ScoredBox {
  Box box;
  float score = 0;
  int class_id = 0;
};

}  // namespace tds::runtime
