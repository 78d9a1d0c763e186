#pragma once

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text_detector/rect.hpp"

namespace tds {

/// Relative change of area above which a tracked object counts as changed (5 %).
inline constexpr double DIFF_THRESHOLD = 0.05;
/// Most updates over which an object's areas are remembered, and so over which a dialogue box
/// can be asked to have settled.
inline constexpr int MAX_SETTLE_UPDATES = 10;

/// The smallest and largest area that an object showed at the passes between two updates.
struct AreaRange {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  bool empty() const { return low > high; }  ///< no pass came between the two updates
  void take(double area) {
    low = std::min(low, area);
    high = std::max(high, area);
  }
};

/// One object that the tracker follows under one track id. Change is judged by area alone.
///
/// Zero area: `get_diff` divides by the newer area. When that area is 0 it gives 0 if the
/// previous area was 0 as well (nothing changed) and 1.0 otherwise (the object collapsed: a
/// change well above `DIFF_THRESHOLD`). A line that keeps a zero area thus settles one update
/// later like any other line, and never yields a NaN or an infinity.
struct TrackingObject {
  /// A new object: no previous rectangle, no children, not marked.
  TrackingObject(long long oid, std::string class_name, Rect rect)
      : oid(oid), class_name(std::move(class_name)), rect(rect) {}

  /// Takes in a new observation; a new class name forgets the previous rectangle (`reset`).
  /// `children` and `marked` are left alone.
  void update(const std::string& new_class_name, const Rect& new_rect);
  /// Sets the rectangle and forgets the previous one.
  void reset(const Rect& new_rect);
  /// Takes in the area that the object showed at a pass between two updates; the next `update`
  /// under the same class name files it in `between_areas`.
  void observe_between(double area) { pending_between.take(area); }
  /// |A - P| / A for the newer area A and the previous area P; 999 without a previous rectangle.
  double get_diff() const;
  /// `get_diff` is strictly greater than `DIFF_THRESHOLD`.
  bool has_changed() const { return get_diff() > DIFF_THRESHOLD; }
  /// The largest `get_diff` of the newer area against each of the areas of the last `updates`
  /// updates before it (1 to `MAX_SETTLE_UPDATES`) and of the passes observed between them;
  /// 999 while fewer of them are known. With `updates` 1 and no pass observed this is
  /// `get_diff`.
  double settle_diff(int updates) const;
  /// The area stayed within `DIFF_THRESHOLD` of the newer one over the last `updates` updates.
  bool has_settled(int updates) const { return settle_diff(updates) <= DIFF_THRESHOLD; }

  long long oid;
  std::string class_name;
  Rect rect;
  std::optional<Rect> previous_rect;
  std::vector<long long> children;  ///< for a dialogue box: track ids of the lines inside it
  bool marked = false;              ///< for a dialogue box: reported and not unsettled since
  /// Areas of the earlier observations under the current class name, newest first (at most
  /// `MAX_SETTLE_UPDATES`); the first is `previous_rect`'s.
  std::vector<double> earlier_areas;
  /// Beside each of `earlier_areas`: the areas of the passes observed from that update to the
  /// next one.
  std::vector<AreaRange> between_areas;
  AreaRange pending_between;  ///< the passes observed since the latest update
  /// For a dialogue box: consecutive collection updates, up to the latest, that found no line
  /// inside it.
  int lineless_updates = 0;
  /// For a dialogue box: consecutive collection updates, up to the latest, in which the picture
  /// of it did not change (counted only when the collection is given the pictures).
  int still_updates = 0;
};

}  // namespace tds
