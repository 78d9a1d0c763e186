/*
 * Records the areas that an object has shown and measures how far the newest one strays from them.
 * `update` moves the current area and the pending range into the history together, so
 * `earlier_areas` and `between_areas` stay equally long and one index reads both. While too little
 * history is known, the diffs are 999, far above the threshold.
 */
#include "text_detector/tracking_object.hpp"

#include <algorithm>
#include <cmath>

namespace tds {

void TrackingObject::update(const std::string& new_class_name, const Rect& new_rect) {
  if (new_class_name != class_name) {
    reset(new_rect);
  } else {
    // The old rectangle has to be filed before `rect` is overwritten below.
    previous_rect = rect;
    earlier_areas.insert(earlier_areas.begin(), rect.w * rect.h);
    between_areas.insert(between_areas.begin(), pending_between);
    if (earlier_areas.size() > MAX_SETTLE_UPDATES) {
      earlier_areas.pop_back();
      between_areas.pop_back();
    }
    pending_between = {};
    rect = new_rect;
  }
  class_name = new_class_name;
}

void TrackingObject::reset(const Rect& new_rect) {
  rect = new_rect;
  previous_rect.reset();
  earlier_areas.clear();
  between_areas.clear();
  pending_between = {};
}

namespace {

double area_diff(double area, double previous_area) {
  if (area == 0) return previous_area == 0 ? 0.0 : 1.0;
  // Dividing by the newer area makes the measure lopsided: growing from 100 to 200 gives 0.5,
  // shrinking from 200 to 100 gives 1.0.
  return std::abs(area - previous_area) / area;
}

}  // namespace

double TrackingObject::get_diff() const {
  if (!previous_rect) return 999;
  return area_diff(rect.w * rect.h, previous_rect->w * previous_rect->h);
}

double TrackingObject::settle_diff(int updates) const {
  updates = std::clamp(updates, 1, MAX_SETTLE_UPDATES);
  if (earlier_areas.size() < static_cast<std::size_t>(updates)) return 999;
  const double area = rect.w * rect.h;
  double diff = 0;
  for (int i = 0; i < updates; ++i) {
    diff = std::max(diff, area_diff(area, earlier_areas[i]));
    // The two ends are enough, as no area between them lies farther from the newest: for area 100
    // and a range of 90 to 103 the diff is 0.10.
    if (const AreaRange& between = between_areas[i]; !between.empty())
      diff = std::max({diff, area_diff(area, between.low), area_diff(area, between.high)});
  }
  return diff;
}

}  // namespace tds
