#pragma once

#include <cstddef>
#include <vector>

#include "text_detector/runtime/box.hpp"
#include "text_detector/runtime/class_groups.hpp"

namespace tds::runtime {

/// Share of a box's area inside a better box of its group above which the two are one object, for
/// the classes whose nested boxes are one (`ClassGroups::nested_are_one`); the share is taken of
/// the smaller of the two.
constexpr double NESTED_SHARE = 0.8;

/// Greedy non-maximum suppression by class group: goes through the boxes by falling score (equal
/// scores in their given order) and drops every box whose IoU with a kept box of its group is
/// above `iou_threshold`, or, for classes whose nested boxes are one, of which the smaller lies in
/// the other by at least NESTED_SHARE. Returns at most `max_detections` boxes, by falling score.
std::vector<ScoredBox> non_max_suppression(std::vector<ScoredBox> boxes, double iou_threshold,
                                           std::size_t max_detections,
                                           const ClassGroups& groups = {});

}  // namespace tds::runtime
