/*
 * Sorts the boxes by score and keeps a candidate unless a box already kept counts as the same
 * object, so a dropped box suppresses nothing.
 */
#include "text_detector/runtime/nms.hpp"

#include <algorithm>

namespace tds::runtime {
namespace {

// Share of the smaller box's area that lies inside the other.
double nested_share(const Box& a, const Box& b) {
  const double smaller = std::min(a.area(), b.area());
  // A zero area would divide by zero. A small box of area 100 with 80 of it inside a large one
  // gives 0.8, just enough to be dropped even if their IoU is low.
  return smaller > 0 ? overlap_of(a, b).area() / smaller : 0.0;
}

}  // namespace

std::vector<ScoredBox> non_max_suppression(std::vector<ScoredBox> boxes, double iou_threshold,
                                           std::size_t max_detections, const ClassGroups& groups) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const ScoredBox& a, const ScoredBox& b) { return a.score > b.score; });
  std::vector<ScoredBox> kept;
  for (const auto& candidate : boxes) {
    if (kept.size() >= max_detections) break;
    const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const ScoredBox& k) {
      if (!groups.same(k.class_id, candidate.class_id)) return false;
      return iou(k.box, candidate.box) > iou_threshold ||
             (groups.nested_are_one(candidate.class_id) &&
              nested_share(k.box, candidate.box) >= NESTED_SHARE);
    });
    if (!suppressed) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace tds::runtime
