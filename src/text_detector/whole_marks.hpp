#pragma once

#include <opencv2/core.hpp>

namespace tds {

/// Frame pixels above a crop's margin by which `whole_marks` may move its top at most: about the
/// height of a speaker's name plate at the grab's 1280x720.
inline constexpr int WHOLE_MARKS_REACH = 32;

/// The crop of `region` (a dialogue box and its lines, frame pixels) grown by `margin`, its top
/// then moved up past every mark -- a name plate's rim, a glyph of the name -- that crosses the
/// region's top and ends within `reach` pixels above the margin: the model's box can stop inside
/// a plate that straddles the box's top. A mark that reaches farther (a background's shape, a
/// neighbouring box), or lies in the margin only, leaves the top where it is. Marks are the
/// connected outlines of the frame's edges (grey, BGR or BGRA). Within the frame; empty when
/// `region` lies outside it.
cv::Rect whole_marks(const cv::Mat& frame, cv::Rect region, int margin,
                     int reach = WHOLE_MARKS_REACH);

}  // namespace tds
