#include "text_detector/runtime/yolo_output.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "text_detector/runtime/class_groups.hpp"
#include "text_detector/runtime/nms.hpp"

namespace tds::runtime {
namespace {

/// A [1, rows, cols] float output filled row by row.
cv::Mat output(int rows, int cols, std::vector<float> values) {
  const int sizes[] = {1, rows, cols};
  cv::Mat m(3, sizes, CV_32F);
  EXPECT_EQ(values.size(), m.total());
  std::copy(values.begin(), values.end(), m.ptr<float>());
  return m;
}

TEST(YoloOutput, TellsLayoutsApartByShapeAndClassCount) {
  EXPECT_EQ(output_layout(output(7, 100, std::vector<float>(700)), 3), OutputLayout::CLASS_SCORES);
  EXPECT_EQ(output_layout(output(100, 8, std::vector<float>(800)), 3), OutputLayout::OBJECTNESS);
  // Both fit (N = 8 boxes or N = 7 rows): the current exporter's layout wins.
  EXPECT_EQ(output_layout(output(7, 8, std::vector<float>(56)), 3), OutputLayout::CLASS_SCORES);
  EXPECT_EQ(output_layout(output(6, 100, std::vector<float>(600)), 2), OutputLayout::CLASS_SCORES);
  EXPECT_THROW(output_layout(output(7, 100, std::vector<float>(700)), 2), std::runtime_error);
  EXPECT_THROW(output_layout(output(100, 9, std::vector<float>(900)), 3), std::runtime_error);
  EXPECT_THROW(output_layout(cv::Mat(std::vector<int>{2, 7, 10}, CV_32F), 3), std::runtime_error);
}

TEST(YoloOutput, DecodesTheCurrentLayout) {
  // Three boxes (columns); two classes.
  const auto boxes = decode_output(output(6, 3,
                                          {
                                              100, 50, 10,     // cx
                                              100, 60, 10,     // cy
                                              20, 10, 4,       // w
                                              40, 10, 4,       // h
                                              0.3, 0.5, 0.4f,  // class 0
                                              0.6, 0.5, 0.1f,  // class 1
                                          }),
                                   2, 0.4f);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box, (Box{90, 80, 110, 120}));
  EXPECT_EQ(boxes[0].class_id, 1);
  EXPECT_FLOAT_EQ(boxes[0].score, 0.6f);
  // A tie goes to the lower class number; 0.4 is not above the threshold 0.4.
  EXPECT_EQ(boxes[1].box, (Box{45, 55, 55, 65}));
  EXPECT_EQ(boxes[1].class_id, 0);
}

TEST(YoloOutput, DecodesTheYoloV5LayoutWithObjectness) {
  const auto boxes = decode_output(output(3, 7,
                                          {
                                              10, 20, 4, 8, 0.9f,  0.1f, 0.9f,  // 0.81, class 1
                                              30, 30, 2, 2, 0.95f, 0.4f, 0.3f,  // 0.38
                                              50, 60, 6, 2, 0.5f,  1.0f, 0.0f,  // 0.5, class 0
                                          }),
                                   2, 0.4f);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].box, (Box{8, 16, 12, 24}));
  EXPECT_EQ(boxes[0].class_id, 1);
  EXPECT_FLOAT_EQ(boxes[0].score, 0.9f * 0.9f);
  EXPECT_EQ(boxes[1].class_id, 0);
  EXPECT_FLOAT_EQ(boxes[1].score, 0.5f);
}

TEST(Nms, SuppressesWithinAClassAboveTheIouThresholdAndCaps) {
  const Box a{0, 0, 100, 100};
  const Box a_shifted{10, 0, 110, 100};  // IoU 90/110 = 0.82 with a
  const Box a_far{40, 0, 140, 100};      // IoU 60/140 = 0.43 with a
  const std::vector<ScoredBox> boxes{
      {a_shifted, 0.8f, 0}, {a, 0.9f, 0}, {a, 0.7f, 1}, {a_far, 0.6f, 0}, {a, 0.5f, 1}};
  const auto kept = non_max_suppression(boxes, 0.7, 300);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].score, 0.9f);
  EXPECT_EQ(kept[1].score, 0.7f);  // other class, same box
  EXPECT_EQ(kept[2].score, 0.6f);
  EXPECT_EQ(kept[2].box, a_far);

  std::vector<ScoredBox> many;
  for (int i = 0; i < 350; ++i) {
    many.push_back({{i * 10.0, 0, i * 10.0 + 5, 5}, static_cast<float>(i) / 1000, 0});
  }
  const auto capped = non_max_suppression(many, 0.7, 300);
  ASSERT_EQ(capped.size(), 300u);
  EXPECT_FLOAT_EQ(capped.front().score, 0.349f);
  EXPECT_FLOAT_EQ(capped.back().score, 0.050f);
}

TEST(Nms, BoxesOfOneClassGroupSuppressEachOther) {
  const Box a{0, 0, 100, 100};
  const Box a_shifted{10, 0, 110, 100};  // IoU 0.82 with a
  // Classes 0 and 1 (text boxes) are one group, 2 (lines) another.
  const ClassGroups groups({0, 0, 2});
  const auto kept = non_max_suppression(
      {{a, 0.6f, 1}, {a_shifted, 0.9f, 0}, {a, 0.7f, 2}, {{300, 0, 400, 100}, 0.5f, 1}}, 0.7, 300,
      groups);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].class_id, 0);  // the better of the two text boxes on one place
  EXPECT_EQ(kept[1].class_id, 2);  // a line there is another object
  EXPECT_EQ(kept[2].box, (Box{300, 0, 400, 100}));
}

TEST(Nms, ATextBoxInsideABetterOneIsThatPanelButNestedLinesStay) {
  const Box panel{100, 100, 500, 170};
  const Box inside{140, 108, 460, 164};        // IoU 0.64 with the panel, all of it inside
  const Box mostly_inside{120, 90, 480, 180};  // 80 % of the panel lies in it
  const Box overlapping{400, 140, 700, 220};   // a neighbour overlapping a corner
  const auto groups = ClassGroups::text_boxes({"dialogue", "ui-desc", "line"});
  const auto kept = non_max_suppression({{panel, 0.9f, 0},
                                         {inside, 0.8f, 1},
                                         {mostly_inside, 0.7f, 0},
                                         {overlapping, 0.6f, 1},
                                         {panel, 0.85f, 2},
                                         {inside, 0.5f, 2}},
                                        0.7, 300, groups);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].box, panel);
  EXPECT_EQ(kept[1].class_id, 2);  // lines keep the plain IoU rule
  EXPECT_EQ(kept[2].box, overlapping);
  EXPECT_EQ(kept[3].box, inside);
  EXPECT_EQ(kept[3].class_id, 2);
}

TEST(ClassGroups, TextBoxesAreOneGroupAndEveryOtherClassItsOwn) {
  struct Case {
    std::vector<std::string> names;
    std::vector<int> groups;  // of classes 0, 1, ... and one past the table
  };
  const Case cases[] = {
      {{"dialogue", "ui-desc", "line"}, {0, 0, 2, 3}},
      {{"line", "ui-desc", "person", "dialogue"}, {0, 1, 2, 1, 4}},
      {{"dialogue", "line"}, {0, 1, 2}},
      {{"cat", "dog"}, {0, 1, 2}},
      {{}, {0}},
  };
  for (const auto& c : cases) {
    const auto groups = ClassGroups::text_boxes(c.names);
    for (std::size_t k = 0; k < c.groups.size(); ++k)
      EXPECT_EQ(groups.of(static_cast<int>(k)), c.groups[k])
          << c.names.size() << " names, class " << k;
  }
}

}  // namespace
}  // namespace tds::runtime
