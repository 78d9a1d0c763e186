#include "text_detector/rect.hpp"

#include <algorithm>

namespace tds {
namespace {

/// Share of the segment [lo, hi] (hi >= lo) that lies within [lo2, hi2]; a point counts whole
/// when it lies within, edges included.
double covered_share(double lo, double hi, double lo2, double hi2) {
  const double overlap = std::min(hi, hi2) - std::max(lo, lo2);
  if (hi == lo) return overlap >= 0 ? 1.0 : 0.0;
  return overlap > 0 ? overlap / (hi - lo) : 0.0;
}

}  // namespace

std::optional<double> Rect::intersection_area(const Rect& rect2) const {
  const double dx = std::min(x2, rect2.x2) - std::max(x, rect2.x);
  const double dy = std::min(y2, rect2.y2) - std::max(y, rect2.y);
  if (dx >= 0 && dy >= 0) return dx * dy;
  return std::nullopt;
}

double Rect::intersection_percentage(const Rect& rect2) const {
  const std::optional<double> area = intersection_area(rect2);
  if (!area) return 0.0;
  // Sharing an area implies w >= 0 and h >= 0, so the own area is 0 only for a segment or point.
  const double own_area = w * h;
  if (own_area != 0) return *area / own_area;
  return covered_share(x, x2, rect2.x, rect2.x2) * covered_share(y, y2, rect2.y, rect2.y2);
}

}  // namespace tds
