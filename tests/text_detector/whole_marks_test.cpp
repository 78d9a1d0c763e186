#include "text_detector/whole_marks.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace tds {
namespace {

cv::Rect grown(const cv::Rect& r, int by) {
  return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

// A dialogue box with its lines as the model gives it, on a 1280x720 frame of flat grey, and its
// crop with the margin alone.
const cv::Rect REGION(200, 500, 600, 150);
constexpr int MARGIN = 8;
const cv::Rect CROP = grown(REGION, MARGIN);
const cv::Scalar GROUND(90, 90, 90), INK(240, 240, 240);

bool holds(const cv::Rect& outer, const cv::Rect& inner) {
  return (outer & inner) == inner;
}

struct MarksCase {
  const char* name;
  cv::Rect mark;  // drawn as a filled block, or as a 2-pixel outline (a name plate's rim)
  bool outline;
  bool taken_in;  // else the crop is the margin's
};

class WholeMarks : public testing::TestWithParam<MarksCase> {};

TEST_P(WholeMarks, MovesEachEdgePastTheMarksOfTheBoxItCuts) {
  const MarksCase& c = GetParam();
  cv::Mat frame(720, 1280, CV_8UC3, GROUND);
  cv::rectangle(frame, c.mark, INK, c.outline ? 2 : cv::FILLED);
  const cv::Rect got = whole_marks(frame, REGION, MARGIN);
  if (!c.taken_in) {
    EXPECT_EQ(got, CROP);
    return;
  }
  EXPECT_TRUE(holds(got, CROP | grown(c.mark, 1))) << got;  // the ink of a 2-pixel outline too
  EXPECT_TRUE(holds(grown(CROP | c.mark, 6), got)) << got;  // and no more than a few pixels
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeMarks,
    testing::Values(
        MarksCase{"a_plate_wholly_inside", {260, 520, 100, 30}, true, false},
        // the model's box stopped inside a name plate straddling its top, or inside the name
        MarksCase{"a_name_plate_across_the_top", {240, 470, 120, 40}, true, true},
        MarksCase{"a_glyph_across_the_top", {300, 488, 14, 20}, false, true},
        // a neighbouring box, or a shape of the background, that goes on beyond the reach
        MarksCase{"a_mark_reaching_beyond", {240, 300, 300, 220}, true, false},
        MarksCase{"a_mark_in_the_margin_only", {240, 490, 100, 8}, false, false},
        MarksCase{"a_mark_wholly_outside", {240, 460, 100, 20}, false, false},
        // the box's lines bound its other sides: a mark across them is the scene's
        MarksCase{"a_mark_across_another_side", {790, 560, 24, 24}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WholeMarks, LeavesSoftNoiseAlone) {
  cv::Mat frame(720, 1280, CV_8UC3, GROUND), noise(720, 1280, CV_8UC3);
  cv::randn(noise, 0, 6);
  frame += noise;
  EXPECT_EQ(whole_marks(frame, REGION, MARGIN), CROP);
}

TEST(WholeMarks, StaysWithinTheFrame) {
  cv::Mat frame(200, 300, CV_8UC3, GROUND);
  cv::rectangle(frame, cv::Rect(40, 4, 60, 30), INK, cv::FILLED);
  EXPECT_EQ(whole_marks(frame, {10, 20, 200, 100}, MARGIN), cv::Rect(2, 0, 216, 128));
  EXPECT_EQ(whole_marks(frame, {250, 150, 100, 100}, MARGIN), cv::Rect(242, 142, 58, 58));
  EXPECT_EQ(whole_marks(frame, {400, 10, 10, 10}, MARGIN), cv::Rect());
}

TEST(WholeMarks, TakesGreyAndFourChannelFrames) {
  cv::Mat grey(720, 1280, CV_8UC1, cv::Scalar(90));
  cv::rectangle(grey, cv::Rect(300, 488, 14, 20), cv::Scalar(240), cv::FILLED);
  cv::Mat bgra;
  cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
  const cv::Rect expected = whole_marks(grey, REGION, MARGIN);
  EXPECT_LT(expected.y, CROP.y);
  EXPECT_EQ(whole_marks(bgra, REGION, MARGIN), expected);
}

}  // namespace
}  // namespace tds
