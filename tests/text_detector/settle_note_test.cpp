#include "text_detector/settle_note.hpp"

#include <gtest/gtest.h>

namespace tds {
namespace {

Detection detection(std::optional<long long> id, int class_id, double x1, double y1, double x2,
                    double y2, float score) {
  return {{{x1, y1, x2, y2}, score, class_id}, id};
}

TEST(SettleNote, NamesTheTrackedLinesAndTheLineDetectionsWithoutIdInsideTheBox) {
  TrackingObject box(7, "dialogue", Rect(40, 300, 400, 150));
  box.children = {12, 13};
  const TrackingResult result{
      {"dialogue", "ui-desc", "line"},
      {
          detection(7, 0, 40, 300, 440, 450, 0.9f),
          detection(12, 2, 60, 320, 360, 340, 0.8f),             // tracked: counted as a child only
          detection(std::nullopt, 2, 60, 370, 100, 390, 0.46f),  // inside
          detection(std::nullopt, 2, 420, 400, 470, 420, 0.7f),  // less than half inside
          detection(std::nullopt, 2, 60, 10, 100, 30, 0.9f),     // far away
          detection(std::nullopt, 0, 50, 310, 400, 440, 0.5f),   // no line
          detection(std::nullopt, 2, 60, 400, 200, 420, 0.613f),  // inside
      }};
  const SettleNote note = settle_note(box, result);
  EXPECT_EQ(note.tracked_lines, 2);
  EXPECT_EQ(note.untracked_line_scores, (std::vector<float>{0.46f, 0.613f}));
  EXPECT_EQ(to_string(note),
            "settled box 7 (dialogue): tracked_lines=2 untracked_line_scores=0.460,0.613");

  box.children.clear();
  EXPECT_EQ(to_string(settle_note(box, {{"dialogue", "ui-desc", "line"}, {}})),
            "settled box 7 (dialogue): tracked_lines=0 untracked_line_scores=");
}

}  // namespace
}  // namespace tds
