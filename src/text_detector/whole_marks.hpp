#pragma once

#include <opencv2/core.hpp>

namespace tds {

/// Frame pixels by which `whole_marks` may move an edge of a crop outward at most: about the
/// height of a speaker's name plate at the grab's 1280x720.
inline constexpr int WHOLE_MARKS_REACH = 32;

/// `crop` (frame pixels, within `frame`) with each edge moved outward past every mark it cuts --
/// a glyph, a name plate's rim -- that ends within `reach` pixels beyond that edge, so that the
/// crop holds it whole. A mark that reaches farther (a background's texture, a neighbouring box)
/// leaves the edge where it is. Marks are the connected outlines of a BGR frame's edges.
cv::Rect whole_marks(const cv::Mat& frame, cv::Rect crop, int reach = WHOLE_MARKS_REACH);

}  // namespace tds
