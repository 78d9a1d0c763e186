/*
 * Moves a box and its lines through a few tracker updates, then checks the figures settle_note
 * reports for that box and the text made from them. The figures come from two sources: size
 * changes of tracked lines from the collection's history, and scores of lines without an id from
 * the latest detections.
 */
#include "text_detector/settle_note.hpp"

#include <gtest/gtest.h>

namespace tds {
namespace {

// Takes two corners, whereas Rect takes a corner with width and height: Rect(60, 320, 105, 20) is
// the detection from 60, 320 to 165, 340.
Detection detection(std::optional<long long> id, int class_id, double x1, double y1, double x2,
                    double y2, float score) {
  return {{{x1, y1, x2, y2}, score, class_id}, id};
}

// Objects are keyed by oid, so a repeated id would replace the earlier object.
TrackingObjectMap frame(std::initializer_list<TrackingObject> objs) {
  TrackingObjectMap map;
  for (const TrackingObject& obj : objs) map.insert_or_assign(obj.oid, obj);
  return map;
}

TEST(SettleNote, NamesEachTrackedLinesChangeAndTheLineDetectionsWithoutIdInsideTheBox) {
  // The 2 is the number of updates the window spans and is printed as settle_updates.
  TrackingObjectCollection collection(2);
  const TrackingObject box(7, "dialogue", Rect(40, 300, 400, 150));
  // Line 12 grows from 2000 to 2080 to 2100, line 13 keeps 1600; line 14 lies outside.
  for (const double w : {100.0, 104.0, 105.0}) {
    collection.set_objects(frame({box, TrackingObject(12, "line", Rect(60, 320, w, 20)),
                                  TrackingObject(13, "line", Rect(60, 345, 80, 20)),
                                  TrackingObject(14, "line", Rect(0, 0, 80, 20))}));
    collection.update();
  }
  const TrackingResult result{
      {"dialogue", "ui-desc", "line"},
      {
          detection(7, 0, 40, 300, 440, 450, 0.9f),
          detection(12, 2, 60, 320, 165, 340, 0.8f),             // tracked: counted as a child only
          detection(std::nullopt, 2, 60, 370, 100, 390, 0.46f),  // inside
          detection(std::nullopt, 2, 420, 400, 470, 420, 0.7f),  // less than half inside
          detection(std::nullopt, 2, 60, 10, 100, 30, 0.9f),     // far away
          detection(std::nullopt, 0, 50, 310, 400, 440, 0.5f),   // no line
          detection(std::nullopt, 2, 60, 400, 200, 420, 0.613f),  // inside
      }};
  const SettleNote note = settle_note(*collection.objects.find(7), collection, result);
  ASSERT_EQ(note.line_diffs.size(), 2u);
  // The last step is 2100 - 2080 = 20 and the window reaches back to 2000, a change of 100. Both
  // are divided by the latest area and print as 0.010 and 0.048.
  EXPECT_DOUBLE_EQ(note.line_diffs[0], 20.0 / 2100);
  EXPECT_DOUBLE_EQ(note.window_diffs[0], 100.0 / 2100);
  EXPECT_EQ(note.line_diffs[1], 0);
  // Scores keep the order of the detections. The box from x = 420 to 470 is left out because only
  // 20 of its 50 pixels of width lie inside.
  EXPECT_EQ(note.untracked_line_scores, (std::vector<float>{0.46f, 0.613f}));
  EXPECT_EQ(to_string(note),
            "settled box 7 (dialogue): tracked_lines=2 settle_updates=2 line_diffs=0.010,0.000 "
            "window_diffs=0.048,0.000 untracked_line_scores=0.460,0.613");

  // Without tracked lines or detections the lists print as nothing after the equals sign, but
  // their keys stay in the text.
  TrackingObjectCollection empty;
  empty.set_objects(frame({box}));
  EXPECT_EQ(to_string(settle_note(box, empty, {{"dialogue", "ui-desc", "line"}, {}})),
            "settled box 7 (dialogue): tracked_lines=0 settle_updates=1 line_diffs= "
            "window_diffs= untracked_line_scores=");
}

}  // namespace
}  // namespace tds
