#pragma once

#include <cstddef>
#include <vector>

#include "text_detector/runtime/box.hpp"
#include "text_detector/runtime/class_groups.hpp"

namespace tds::runtime {

/// Greedy non-maximum suppression by class group: goes through the boxes by falling score (equal
/// scores in their given order) and drops every box whose IoU with a kept box of its group is
/// above `iou_threshold`. Returns at most `max_detections` boxes, by falling score.
std::vector<ScoredBox> non_max_suppression(std::vector<ScoredBox> boxes, double iou_threshold,
                                           std::size_t max_detections,
                                           const ClassGroups& groups = {});

}  // namespace tds::runtime
