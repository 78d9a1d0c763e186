#pragma once

#include <optional>

#include "text_detector/runtime/box.hpp"

namespace tds {

/// Side in pixels of the square image given to the model; tracked rectangles are in its pixels.
inline constexpr int IMGSZ = 480;

/// An axis-aligned rectangle in pixels of the image in which it was measured (origin top left,
/// y downward). A value: nothing changes it after it is made.
///
/// Zero area: a rectangle with `w` or `h` equal to 0 is a segment or a point. Asked for its
/// `intersection_percentage`, it gives the share of its length that lies within `rect2`, edges
/// included (a point: 1.0 when within, else 0.0) -- the limit of the share of a thin rectangle.
/// So a degenerate text line inside a dialogue box is a child like any other, and one outside
/// is not; no division by zero happens. A rectangle with a negative width or height shares no
/// area with anything (`intersection_area` is absent) and gives 0.0.
struct Rect {
  Rect(double x, double y, double w, double h) : x(x), y(y), x2(x + w), y2(y + h), w(w), h(h) {}

  /// The area both rectangles share (0 when they only touch); absent when they lie apart.
  std::optional<double> intersection_area(const Rect& rect2) const;
  /// Share, from 0.0 to 1.0, of this rectangle's own area that lies inside `rect2`.
  double intersection_percentage(const Rect& rect2) const;

  double x;
  double y;
  double x2;
  double y2;
  double w;
  double h;
};

/// The rectangle of a box that the model found.
inline Rect to_rect(const runtime::Box& box) {
  return Rect(box.x1, box.y1, box.width(), box.height());
}

}  // namespace tds
