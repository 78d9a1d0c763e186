#include "text_detector/tracking_object.hpp"

#include <cmath>

namespace tds {

void TrackingObject::update(const std::string& new_class_name, const Rect& new_rect) {
  if (new_class_name != class_name) {
    reset(new_rect);
  } else {
    previous_rect = rect;
    rect = new_rect;
  }
  class_name = new_class_name;
}

void TrackingObject::reset(const Rect& new_rect) {
  rect = new_rect;
  previous_rect.reset();
}

double TrackingObject::get_diff() const {
  if (!previous_rect) return 999;
  const double area = rect.w * rect.h;
  const double previous_area = previous_rect->w * previous_rect->h;
  if (area == 0) return previous_area == 0 ? 0.0 : 1.0;
  return std::abs(area - previous_area) / area;
}

}  // namespace tds
