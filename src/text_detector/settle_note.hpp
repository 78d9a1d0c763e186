#pragma once

#include <string>
#include <vector>

#include "text_detector/runtime/tracking_model.hpp"
#include "text_detector/tracking_object.hpp"

namespace tds {

/// Why the collection found a dialogue box settled, as the debug log tells it: the lines it
/// follows inside the box (each kept its area within 5 % since the previous update; none means
/// the box counted as empty), and the line detections inside it that reached the collection
/// without a track id, so that it never saw them.
struct SettleNote {
  long long oid = 0;
  std::string class_name;
  int tracked_lines = 0;
  std::vector<float> untracked_line_scores;  ///< in the result's order
};

/// The note for `dialogue`, a box that the latest update of the collection found settled, with
/// the tracking result of that update.
SettleNote settle_note(const TrackingObject& dialogue, const TrackingResult& result);

/// "settled box 12 (dialogue): tracked_lines=2 untracked_line_scores=0.450,0.612" (scores with
/// three decimals; nothing after the '=' when there are none).
std::string to_string(const SettleNote& note);

}  // namespace tds
