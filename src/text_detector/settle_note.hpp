#pragma once

#include <string>
#include <vector>

#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/tracking_collection.hpp"

namespace tds {

/// Why the collection found a dialogue box settled, as the debug log tells it: the lines it
/// follows inside the box with the change of each line's area (none means the box counted as
/// empty), and the line detections inside it that reached the collection without a track id, so
/// that it never saw them.
struct SettleNote {
  long long oid = 0;
  std::string class_name;
  int settle_updates = 1;
  std::vector<double> line_diffs;    ///< each child line's `get_diff`, in `children` order
  std::vector<double> window_diffs;  ///< each child line's `settle_diff` over `settle_updates`
  std::vector<float> untracked_line_scores;  ///< in the result's order
};

/// The note for `dialogue`, a box that the latest update of `collection` found settled, with the
/// tracking result of that update.
SettleNote settle_note(const TrackingObject& dialogue, const TrackingObjectCollection& collection,
                       const TrackingResult& result);

/// "settled box 12 (dialogue): tracked_lines=2 settle_updates=2 line_diffs=0.012,0.000
/// window_diffs=0.031,0.004 untracked_line_scores=0.450,0.612" (three decimals; nothing after
/// an '=' whose list is empty).
std::string to_string(const SettleNote& note);

}  // namespace tds
