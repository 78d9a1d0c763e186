#pragma once

#include <opencv2/core.hpp>

namespace tds {

/// Frame pixels beyond a crop's margin by which `whole_marks` may move its edge at most: about
/// the height of a speaker's name plate at the grab's 1280x720.
inline constexpr int WHOLE_MARKS_REACH = 32;

/// The crop of `region` (a dialogue box and its lines, frame pixels) grown by `margin`, each edge
/// then moved outward past every mark -- a glyph, a name plate's rim -- that crosses the region's
/// edge and ends within `reach` pixels beyond the margin, so that the crop holds the box's marks
/// whole. A mark that reaches farther (a background's shape, a neighbouring box), or lies in the
/// margin only (a menu bar under the box), leaves the edge where it is. Marks are the connected
/// outlines of the frame's edges (grey, BGR or BGRA). Within the frame; empty when `region` lies
/// outside it.
cv::Rect whole_marks(const cv::Mat& frame, cv::Rect region, int margin,
                     int reach = WHOLE_MARKS_REACH);

}  // namespace tds
