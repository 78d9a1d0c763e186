#include "text_detector/runtime/nms.hpp"

#include <algorithm>

namespace tds::runtime {

std::vector<ScoredBox> non_max_suppression(std::vector<ScoredBox> boxes, double iou_threshold,
                                           std::size_t max_detections, const ClassGroups& groups) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const ScoredBox& a, const ScoredBox& b) { return a.score > b.score; });
  std::vector<ScoredBox> kept;
  for (const auto& candidate : boxes) {
    if (kept.size() >= max_detections) break;
    const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const ScoredBox& k) {
      return groups.same(k.class_id, candidate.class_id) &&
             iou(k.box, candidate.box) > iou_threshold;
    });
    if (!suppressed) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace tds::runtime
