/*
 * Exercises how a tracked object measures change in its rectangle's area between updates. Each
 * update of the same class keeps the previous rectangle and files the earlier area, and get_diff
 * looks one update back while settle_diff looks back over a requested number. Areas passed to
 * observe_between wait until the next update files them. A change of class drops all of this
 * history, after which the differences read 999 until enough updates have come in.
 */
#include "text_detector/tracking_object.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tds {
namespace {

TEST(TrackingObject, NewObjectHasNoHistoryAndCountsAsChanged) {
  const TrackingObject obj(3, "line", Rect(1, 2, 3, 4));
  EXPECT_FALSE(obj.previous_rect);
  EXPECT_TRUE(obj.children.empty());
  EXPECT_FALSE(obj.marked);
  // 999 stands for no history; it exceeds the change threshold, so a new object counts as changed.
  EXPECT_EQ(obj.get_diff(), 999);
  EXPECT_TRUE(obj.has_changed());
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores. The expected diff is a fraction of the newer area, which makes it asymmetric: 190
// to 200 gives 10/200, but 200 to 190 gives 10/190 and crosses the threshold.
struct DiffCase {
  const char* name;
  Rect before;
  Rect after;
  double diff;
  bool changed;
};

class TrackingObjectDiff : public testing::TestWithParam<DiffCase> {};

TEST_P(TrackingObjectDiff, ComparesAreasAgainstTheNewerOne) {
  const DiffCase& c = GetParam();
  TrackingObject obj(1, "line", c.before);
  obj.update("line", c.after);
  // Must stop the test here on failure, since the next line dereferences the optional.
  ASSERT_TRUE(obj.previous_rect);
  EXPECT_EQ(obj.previous_rect->w, c.before.w);
  EXPECT_EQ(obj.rect.x, c.after.x);
  EXPECT_NEAR(obj.get_diff(), c.diff, 1e-12);
  EXPECT_EQ(obj.has_changed(), c.changed);
  EXPECT_EQ(obj.settle_diff(1), obj.get_diff()) << "one update is the change since the previous";
  EXPECT_EQ(obj.has_settled(1), !c.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackingObjectDiff,
    testing::Values(DiffCase{"identical", {0, 0, 20, 10}, {0, 0, 20, 10}, 0.0, false},
                    DiffCase{"moved_only", {0, 0, 20, 10}, {300, 200, 20, 10}, 0.0, false},
                    DiffCase{"turned", {0, 0, 20, 10}, {0, 0, 10, 20}, 0.0, false},
                    // 10 / 200 is exactly the threshold: not greater, so unchanged.
                    DiffCase{"growth_190_to_200", {0, 0, 19, 10}, {0, 0, 20, 10}, 0.05, false},
                    DiffCase{"shrink_200_to_190", {0, 0, 20, 10}, {0, 0, 19, 10}, 10.0 / 190, true},
                    DiffCase{"doubled", {0, 0, 10, 10}, {0, 0, 20, 10}, 0.5, true},
                    // A collapsed area is a change; a zero area kept is none.
                    DiffCase{"collapsed_to_zero", {0, 0, 20, 10}, {0, 0, 20, 0}, 1.0, true},
                    DiffCase{"zero_kept", {0, 0, 20, 0}, {5, 5, 0, 7}, 0.0, false},
                    DiffCase{"grown_from_zero", {0, 0, 0, 10}, {0, 0, 20, 10}, 1.0, true}),
    [](const testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

TEST(TrackingObject, ReclassificationForgetsHistoryButKeepsChildrenAndMark) {
  TrackingObject obj(7, "dialogue", Rect(0, 0, 100, 50));
  obj.children = {1, 2};
  obj.marked = true;

  // The rectangle is unchanged, so only the lost history can make has_changed true.
  obj.update("ui-desc", Rect(0, 0, 100, 50));
  EXPECT_EQ(obj.class_name, "ui-desc");
  EXPECT_FALSE(obj.previous_rect);
  EXPECT_TRUE(obj.has_changed());
  EXPECT_EQ(obj.children, (std::vector<long long>{1, 2}));
  EXPECT_TRUE(obj.marked);

  // The next update of the same class compares with the rectangle given at the change of class.
  obj.update("ui-desc", Rect(0, 0, 100, 60));
  ASSERT_TRUE(obj.previous_rect);
  EXPECT_EQ(obj.previous_rect->h, 50);
  // Area goes from 5000 to 6000, and the difference is divided by the newer one.
  EXPECT_NEAR(obj.get_diff(), 1000.0 / 6000, 1e-12);
}

TEST(TrackingObject, SettleDiffIsTheLargestChangeAgainstEachRememberedArea) {
  TrackingObject obj(1, "line", Rect(0, 0, 20, 10));  // areas 200, 210, 220, 215
  EXPECT_EQ(obj.settle_diff(1), 999);
  obj.update("line", Rect(0, 0, 21, 10));
  EXPECT_EQ(obj.settle_diff(2), 999) << "only one earlier area is known";
  obj.update("line", Rect(0, 0, 22, 10));
  obj.update("line", Rect(0, 0, 21.5, 10));
  // The newest area is 215. One and two updates back lie 220 and 210, both 5 away; the third back
  // is 200, 15 away, which lifts the result to about 0.07, past the threshold.
  EXPECT_NEAR(obj.settle_diff(1), 5.0 / 215, 1e-12);
  EXPECT_NEAR(obj.settle_diff(2), 5.0 / 215, 1e-12);
  EXPECT_NEAR(obj.settle_diff(3), 15.0 / 215, 1e-12);
  EXPECT_TRUE(obj.has_settled(2));
  EXPECT_FALSE(obj.has_settled(3));

  // Twice the cap pushes out every older area, leaving only 300s to compare.
  for (int i = 0; i < 2 * MAX_SETTLE_UPDATES; ++i) obj.update("line", Rect(0, 0, 30, 10));
  EXPECT_EQ(obj.earlier_areas.size(), static_cast<std::size_t>(MAX_SETTLE_UPDATES));
  EXPECT_EQ(obj.settle_diff(MAX_SETTLE_UPDATES), 0);
  obj.update("ui-desc", Rect(0, 0, 30, 10));
  EXPECT_EQ(obj.settle_diff(1), 999) << "a new class forgets the remembered areas";
}

TEST(TrackingObject, SettleDiffTakesInThePassesObservedBetweenUpdates) {
  const Rect still(0, 0, 20, 10);  // area 200 at every update
  TrackingObject obj(1, "line", still);
  obj.observe_between(260);
  obj.update("line", still);
  EXPECT_EQ(obj.get_diff(), 0) << "the change since the previous update ignores the passes";
  // The observed 260 is 60 away from the newest area, 200.
  EXPECT_NEAR(obj.settle_diff(1), 0.3, 1e-12);
  obj.update("line", still);
  EXPECT_EQ(obj.settle_diff(1), 0) << "no pass came between the last two updates";
  EXPECT_NEAR(obj.settle_diff(2), 0.3, 1e-12);

  obj.observe_between(190);
  obj.observe_between(205);
  EXPECT_EQ(obj.settle_diff(1), 0) << "passes count once the next update files them";
  obj.update("line", still);
  EXPECT_NEAR(obj.settle_diff(1), 0.05, 1e-12) << "the pass furthest from the newest area";
  EXPECT_TRUE(obj.has_settled(1));
  // Looking three updates back reaches the first one, with which the 260 was filed.
  EXPECT_NEAR(obj.settle_diff(3), 0.3, 1e-12);

  obj.observe_between(500);
  obj.update("ui-desc", still);
  // A second update is needed to give the new class one earlier area; a leftover 500 would then
  // yield 300/200.
  obj.update("ui-desc", still);
  EXPECT_EQ(obj.settle_diff(1), 0) << "a new class forgets the passes observed under the old one";
}

TEST(TrackingObject, ResetForgetsThePreviousRectangle) {
  TrackingObject obj(1, "line", Rect(0, 0, 10, 10));
  // Fills previous_rect, so that reset has something to forget.
  obj.update("line", Rect(0, 0, 10, 10));
  obj.reset(Rect(0, 0, 30, 10));
  EXPECT_FALSE(obj.previous_rect);
  EXPECT_EQ(obj.rect.w, 30);
  EXPECT_EQ(obj.class_name, "line");
  EXPECT_TRUE(obj.has_changed());
}

}  // namespace
}  // namespace tds
