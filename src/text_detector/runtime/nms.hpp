#pragma once

#include <cstddef>
#include <vector>

#include "text_detector/runtime/box.hpp"

namespace tds::runtime {

/// Class-wise greedy non-maximum suppression: goes through the boxes by falling score (equal
/// scores in their given order) and drops every box whose IoU with a kept box of its class is
/// above `iou_threshold`. Returns at most `max_detections` boxes, by falling score.
std::vector<ScoredBox> non_max_suppression(std::vector<ScoredBox> boxes, double iou_threshold,
                                           std::size_t max_detections);

}  // namespace tds::runtime
