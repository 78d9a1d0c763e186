/*
 * Checks a rectangle's derived edges and its two overlap measures through one table of cases. The
 * area is the same from both sides and is empty when the two do not meet, while the percentage is
 * the share of the asking rectangle's own area.
 */
#include "text_detector/rect.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tds {
namespace {

TEST(Rect, ComputesRightAndBottomEdges) {
  const Rect r(10, 20, 30, 40);
  EXPECT_EQ(r.x2, 40);
  EXPECT_EQ(r.y2, 60);
}

// An `area` of nullopt means the rectangles are apart; 0.0 means they touch, or that one without
// area meets the other.
struct IntersectionCase {
  const char* name;
  Rect rect;
  Rect rect2;
  std::optional<double> area;
  double percentage;  // asked from `rect`'s side
};

class RectIntersection : public testing::TestWithParam<IntersectionCase> {};

// The percentage is asked from one side only because it depends on the asker: an overlap of 200 is
// 0.5 of a 40x10 line but 0.02 of a 100x100 box.
TEST_P(RectIntersection, AreaAndShareOfOwnArea) {
  const IntersectionCase& c = GetParam();
  EXPECT_EQ(c.rect.intersection_area(c.rect2), c.area);
  EXPECT_EQ(c.rect2.intersection_area(c.rect), c.area) << "the area must not depend on who asks";
  EXPECT_DOUBLE_EQ(c.rect.intersection_percentage(c.rect2), c.percentage);
}

// For a segment, length replaces area: zero_height_half_inside runs from x 80 to 120, so 20 of its
// 40 lie inside, giving 0.5. The one touching at its end starts at y 100 and has no length inside,
// so its share is 0 although its area is 0.0 and not nullopt. Case names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectIntersection,
    testing::Values(
        IntersectionCase{"itself", {5, 5, 20, 10}, {5, 5, 20, 10}, 200.0, 1.0},
        IntersectionCase{"shared_edge", {0, 0, 10, 10}, {10, 0, 10, 10}, 0.0, 0.0},
        IntersectionCase{"shared_corner", {0, 0, 10, 10}, {10, 10, 10, 10}, 0.0, 0.0},
        IntersectionCase{"gap_on_x", {0, 0, 10, 10}, {11, 0, 10, 10}, std::nullopt, 0.0},
        IntersectionCase{"gap_on_y", {0, 0, 10, 10}, {0, 10.5, 10, 10}, std::nullopt, 0.0},
        IntersectionCase{"line_half_in_box", {80, 10, 40, 10}, {0, 0, 100, 100}, 200.0, 0.5},
        IntersectionCase{"box_asks_about_line", {0, 0, 100, 100}, {80, 10, 40, 10}, 200.0, 0.02},
        IntersectionCase{"wholly_inside", {10, 10, 5, 5}, {0, 0, 100, 100}, 25.0, 1.0},
        // Zero area: share of the segment's length inside rect2 (edges count); a point is in or
        // out.
        IntersectionCase{"zero_width_inside", {10, 10, 0, 20}, {0, 0, 100, 100}, 0.0, 1.0},
        IntersectionCase{"zero_height_half_inside", {80, 10, 40, 0}, {0, 0, 100, 100}, 0.0, 0.5},
        IntersectionCase{"zero_width_on_edge", {100, 10, 0, 20}, {0, 0, 100, 100}, 0.0, 1.0},
        IntersectionCase{
            "zero_width_outside", {101, 10, 0, 20}, {0, 0, 100, 100}, std::nullopt, 0.0},
        IntersectionCase{"point_inside", {50, 50, 0, 0}, {0, 0, 100, 100}, 0.0, 1.0},
        IntersectionCase{"point_outside", {150, 50, 0, 0}, {0, 0, 100, 100}, std::nullopt, 0.0},
        IntersectionCase{
            "zero_width_segment_touching_end", {10, 100, 0, 20}, {0, 0, 100, 100}, 0.0, 0.0},
        IntersectionCase{"negative_width", {20, 10, -10, 10}, {0, 0, 100, 100}, std::nullopt, 0.0}),
    [](const testing::TestParamInfo<IntersectionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tds
