/*
 * Checks when a TrackingObjectCollection reports a box: once its lines, and its picture if
 * pictures are passed, have held still long enough. Detections go through frame into set_objects,
 * update judges them, and get_scannables gives the list, which is compared by id and in order.
 * Each table case builds its own collection and feeds it updates in sequence, so an expected list
 * can depend on the updates before it. ScriptedPictures takes the place of screen images, so that
 * changes can be written as letters.
 */
#include "text_detector/tracking_collection.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tds {
namespace {

using Ids = std::vector<long long>;

// One detection as a test writes it. The rectangle is left, top, width and height, so Rect(50, 0,
// 100, 100) reaches from x 50 to x 150; the areas and overlaps in the tables follow from that.
struct Det {
  long long oid;
  std::string class_name;
  Rect rect;
};

Det dialogue(long long oid, double x, double y, double w, double h) {
  return {oid, "dialogue", Rect(x, y, w, h)};
}
Det line(long long oid, double x, double y, double w, double h) {
  return {oid, "line", Rect(x, y, w, h)};
}

// Keeps the order of the detections, which the tests rely on: an id new to a collection takes its
// place in the map by its position here, and boxes are reported in map order.
TrackingObjectMap frame(const std::vector<Det>& dets) {
  TrackingObjectMap objs;
  for (const Det& d : dets)
    objs.insert_or_assign(d.oid, TrackingObject(d.oid, d.class_name, d.rect));
  return objs;
}

// Keeps the order given, so a comparison fails on a wrong order as well as on a missing or extra
// object.
Ids oids(const std::vector<TrackingObject>& objs) {
  Ids ids;
  for (const TrackingObject& obj : objs) ids.push_back(obj.oid);
  return ids;
}

Ids map_order(const TrackingObjectCollection& collection) {
  const auto keys = collection.objects.keys();
  return Ids(keys.begin(), keys.end());
}

/// One update: set_objects, update, get_scannables, as the detector loop does it.
std::vector<TrackingObject> run_update(TrackingObjectCollection& collection,
                                       const std::vector<Det>& dets) {
  collection.set_objects(frame(dets));
  collection.update();
  return collection.get_scannables();
}

// Dialogue 7 stays put; its lines grow, appear and vanish; box 20 ("ui-desc") holds no lines.
TEST(TrackingObjectCollection, WorkedExample) {
  const Det d7 = dialogue(7, 40, 300, 400, 150);
  const Det b20{20, "ui-desc", Rect(300, 40, 150, 100)};
  struct Step {
    std::vector<Det> detections;
    Ids order;
    // Expected get_diff by line id: the change of area since the previous update divided by the
    // newer area, or 999 for a line that was not there before. Ids named here and in marked must
    // be among the step's detections, because the pointer from find is dereferenced directly.
    std::map<long long, double> diffs;
    Ids scannables;
    std::map<long long, bool> marked;
  };
  const std::vector<Step> steps = {
      {{d7, line(12, 60, 320, 200, 20)}, {7, 12}, {{12, 999}}, {}, {{7, false}}},
      {{d7, line(12, 60, 320, 260, 20)}, {7, 12}, {{12, 1200.0 / 5200}}, {}, {{7, false}}},
      {{d7, line(12, 60, 320, 300, 20), line(13, 60, 345, 80, 20)},
       {7, 12, 13},
       {{12, 800.0 / 6000}, {13, 999}},
       {},
       {{7, false}}},
      {{d7, line(12, 60, 320, 300, 20), line(13, 60, 345, 82, 20)},
       {7, 12, 13},
       {{12, 0}, {13, 40.0 / 1640}},
       {7},
       {{7, true}}},
      {{d7, line(12, 60, 320, 300, 20), line(13, 60, 345, 82, 20), b20},
       {7, 12, 13, 20},
       {{12, 0}, {13, 0}},
       {20},
       {{7, true}, {20, true}}},
      {{d7, b20, line(14, 60, 320, 120, 20)},
       {7, 20, 14},
       {{14, 999}},
       {},
       {{7, false}, {20, true}}},
      {{d7, b20, line(14, 60, 320, 124, 20)},
       {7, 20, 14},
       {{14, 80.0 / 2480}},
       {7},
       {{7, true}, {20, true}}},
      {{d7, b20, line(14, 60, 320, 124, 20)}, {7, 20, 14}, {{14, 0}}, {}, {{7, true}, {20, true}}},
  };

  TrackingObjectCollection collection(1);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i + 1));
    const Step& step = steps[i];
    const auto scannables = run_update(collection, step.detections);
    EXPECT_EQ(map_order(collection), step.order);
    for (const auto& [oid, diff] : step.diffs)
      EXPECT_NEAR(collection.objects.find(oid)->get_diff(), diff, 1e-12) << "line " << oid;
    EXPECT_EQ(oids(scannables), step.scannables);
    for (const auto& [oid, marked] : step.marked)
      EXPECT_EQ(collection.objects.find(oid)->marked, marked) << "box " << oid;
  }
}

struct Scenario {
  // Becomes part of the test's name, so it must be unique within its table and made of letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  std::vector<std::vector<Det>> updates;
  std::vector<Ids> scannables;  // expected after each update
};

class TrackingObjectCollectionScenario : public testing::TestWithParam<Scenario> {};

TEST_P(TrackingObjectCollectionScenario, ReportsEachSettledStateOnce) {
  const Scenario& s = GetParam();
  // Stops a case whose lists differ in length before the loop indexes one by the size of the
  // other.
  ASSERT_EQ(s.updates.size(), s.scannables.size());
  // The Lines and Boxes tables expect the default window to be one update: a line seen twice with
  // the same area settles its box on the second sighting.
  TrackingObjectCollection collection;
  for (std::size_t i = 0; i < s.updates.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i + 1));
    EXPECT_EQ(oids(run_update(collection, s.updates[i])), s.scannables[i]);
  }
}

// Globals of one file are built in order of definition, so box has to stay above lost_and_found,
// which copies it.
const Det box = dialogue(1, 0, 0, 100, 100);
const Det box_right = dialogue(2, 50, 0, 100, 100);  // overlaps `box` from x 50 to 100

INSTANTIATE_TEST_SUITE_P(
    Lines, TrackingObjectCollectionScenario,
    testing::Values(
        Scenario{"growth_by_exactly_the_threshold_settles",
                 {{box, line(5, 10, 10, 19, 10)}, {box, line(5, 10, 10, 20, 10)}},
                 {{}, {1}}},
        Scenario{"shrink_by_the_same_amount_does_not",
                 {{box, line(5, 10, 10, 20, 10)}, {box, line(5, 10, 10, 19, 10)}},
                 {{}, {}}},
        Scenario{"moving_line_keeps_its_box_settled",
                 {{box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 40, 60, 10, 20)}},
                 {{}, {1}, {}}},
        Scenario{"replaced_line_unsettles",
                 {{box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)},
                  {box, line(6, 10, 10, 20, 10)},
                  {box, line(6, 10, 10, 20, 10)}},
                 {{}, {1}, {}, {1}}},
        Scenario{"line_missing_for_one_update_counts_as_new",
                 {{box, line(5, 10, 10, 20, 10)},
                  {box},
                  {box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)}},
                 {{}, {1}, {}, {1}}},
        Scenario{"vanished_line_leaves_a_marked_box_marked",
                 {{box, line(5, 10, 10, 20, 10)}, {box, line(5, 10, 10, 20, 10)}, {box}, {box}},
                 {{}, {1}, {}, {}}},
        Scenario{"unmarked_box_whose_lines_vanish_is_reported_without_lines",
                 {{box, line(5, 10, 10, 20, 10)}, {box}},
                 {{}, {1}}},
        Scenario{"reclassified_into_line_counts_as_changed",
                 {{box, {5, "ui-element", Rect(10, 10, 20, 10)}},
                  {box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)}},
                 {{1}, {}, {1}}},
        Scenario{"other_classes_have_no_effect",
                 {{box, {5, "portrait", Rect(10, 10, 20, 10)}},
                  {box, {5, "portrait", Rect(10, 10, 80, 80)}},
                  {box, {5, "portrait", Rect(0, 0, 5, 5)}, {6, "name", Rect(1, 1, 5, 5)}}},
                 {{1}, {}, {}}},
        Scenario{"zero_area_line_settles_like_any_other",
                 {{box, line(5, 10, 10, 0, 10)}, {box, line(5, 10, 10, 0, 10)}},
                 {{}, {1}}},
        Scenario{"line_collapsing_to_zero_area_unsettles_then_settles",
                 {{box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 0)},
                  {box, line(5, 10, 10, 20, 0)}},
                 {{}, {1}, {}, {1}}}),
    [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// A line belongs to a box when at least half of its area is inside: at x 80 with width 40 it has
// 20 of 40 inside and delays the box, at x 81 only 19, so the box is reported at once as one
// without lines. The line from x 60 to 80 lies in both boxes, and growing from 200 to 300 clears
// both marks. Boxes settling together come as 2, 1 because the first update met box 2 first, and
// the swapped second update does not move held ids.
INSTANTIATE_TEST_SUITE_P(
    Boxes, TrackingObjectCollectionScenario,
    testing::Values(
        Scenario{"box_without_lines_is_reported_once", {{box}, {box}, {box}}, {{1}, {}, {}}},
        Scenario{"box_missing_for_one_update_is_forgotten", {{box}, {}, {box}}, {{1}, {}, {1}}},
        Scenario{"line_with_exactly_half_inside_is_a_child",
                 {{box, line(5, 80, 10, 40, 10)}, {box, line(5, 80, 10, 40, 10)}},
                 {{}, {1}}},
        Scenario{"line_with_less_than_half_inside_is_not",
                 {{box, line(5, 81, 10, 40, 10)}, {box, line(5, 81, 10, 80, 10)}},
                 {{1}, {}}},
        Scenario{
            "line_touching_the_edge_from_outside_is_not", {{box, line(5, 100, 10, 40, 10)}}, {{1}}},
        Scenario{"line_in_two_boxes_settles_and_unsettles_both",
                 {{box, box_right, line(5, 60, 10, 20, 10)},
                  {box, box_right, line(5, 60, 10, 20, 10)},
                  {box, box_right, line(5, 60, 10, 30, 10)},
                  {box, box_right, line(5, 60, 10, 30, 10)}},
                 {{}, {1, 2}, {}, {1, 2}}},
        Scenario{"two_boxes_settling_together_come_in_map_order",
                 {{box_right, box, line(5, 10, 10, 20, 10), line(6, 110, 10, 20, 10)},
                  {box, box_right, line(6, 110, 10, 20, 10), line(5, 10, 10, 20, 10)}},
                 {{}, {2, 1}}},
        Scenario{"mark_survives_a_change_between_dialogue_and_ui_desc",
                 {{box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)},
                  {{1, "ui-desc", Rect(0, 0, 100, 100)}, line(5, 10, 10, 20, 10)}},
                 {{}, {1}, {}}},
        Scenario{"box_changing_its_own_size_stays_settled",
                 {{box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)},
                  {dialogue(1, 0, 0, 200, 150), line(5, 10, 10, 20, 10)}},
                 {{}, {1}, {}}},
        Scenario{"empty_update_forgets_everything",
                 {{box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)},
                  {},
                  {box, line(5, 10, 10, 20, 10)},
                  {box, line(5, 10, 10, 20, 10)}},
                 {{}, {1}, {}, {}, {1}}}),
    [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// Settling over several updates: every line of a box keeps its area within 5 % of the newest over
// the last `settle_updates` updates; a box without lines waits as many updates; marks are set
// once per settled state and cleared only by a line that changed since the previous update.
struct SettleScenario {
  const char* name;
  int settle_updates;
  std::vector<double> widths;   // of line 5 at (10, 10, width, 10) in box 1; 0: no line
  std::vector<Ids> scannables;  // expected after each update
};

class TrackingObjectCollectionSettling : public testing::TestWithParam<SettleScenario> {};

TEST_P(TrackingObjectCollectionSettling, ReportsOnlyBoxesSettledOverTheWholeWindow) {
  const SettleScenario& s = GetParam();
  ASSERT_EQ(s.widths.size(), s.scannables.size());
  TrackingObjectCollection collection(s.settle_updates);
  for (std::size_t i = 0; i < s.widths.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i + 1));
    std::vector<Det> dets{box};
    // A width of 0 leaves the line out altogether, unlike the zero-area cases of the Lines table,
    // where the line is still detected and has to settle.
    if (s.widths[i] > 0) dets.push_back(line(5, 10, 10, s.widths[i], 10));
    EXPECT_EQ(oids(run_update(collection, dets)), s.scannables[i]);
  }
}

// Areas 200, 210, 220, 230: each step is under 5 % of the newer area, two steps are not.
const std::vector<double> CREEP = {20, 21, 22, 23, 23, 23};

// A line must be seen once more than the window is long: with a window of 2 and a steady width the
// report comes on the third sighting. In the creeping case update 4 still compares 230 with 210,
// about 0.087, and waits; update 5 compares 230 with 230 and 220, at most 0.043, and reports.
// Clearing a mark looks at the last step alone, so widths 20, 21, 22 keep it although the two
// steps together pass 5 %.
INSTANTIATE_TEST_SUITE_P(
    Updates, TrackingObjectCollectionSettling,
    testing::Values(
        SettleScenario{"one_update_reports_a_creeping_line", 1, CREEP, {{}, {1}, {}, {}, {}, {}}},
        SettleScenario{
            "two_updates_wait_until_the_creep_stops", 2, CREEP, {{}, {}, {}, {}, {1}, {}}},
        SettleScenario{
            "two_quiet_updates_after_the_first_sighting", 2, {20, 20, 20, 20}, {{}, {}, {1}, {}}},
        SettleScenario{"three_quiet_updates", 3, {20, 20, 20, 20, 20}, {{}, {}, {}, {1}, {}}},
        SettleScenario{"changed_line_unsettles_and_the_window_starts_again",
                       2,
                       {20, 20, 20, 30, 30, 30},
                       {{}, {}, {1}, {}, {}, {1}}},
        SettleScenario{"line_drifting_in_small_steps_keeps_the_mark",
                       2,
                       {20, 20, 20, 21, 22, 22, 22},
                       {{}, {}, {1}, {}, {}, {}, {}}},
        SettleScenario{"line_missing_for_one_update_starts_anew",
                       2,
                       {20, 20, 0, 20, 20, 20},
                       {{}, {}, {}, {}, {}, {1}}}),
    [](const testing::TestParamInfo<SettleScenario>& info) { return info.param.name; });

// Without lines there are no areas to compare and the updates are simply counted, so a window of 2
// reports on the second update, one earlier than with a line. The count covers updates without
// lines only: widths 20, 0, 0 report on the third. A line arriving before the report, as in 0, 20,
// 20, 20, makes the box wait for it until the fourth.
INSTANTIATE_TEST_SUITE_P(
    BoxesWithoutLines, TrackingObjectCollectionSettling,
    testing::Values(
        SettleScenario{"one_update_reports_at_once", 1, {0, 0, 0}, {{1}, {}, {}}},
        SettleScenario{"two_updates_report_the_second", 2, {0, 0, 0}, {{}, {1}, {}}},
        SettleScenario{"three_updates_report_the_third", 3, {0, 0, 0, 0}, {{}, {}, {1}, {}}},
        SettleScenario{
            "line_arriving_in_time_is_waited_for", 2, {0, 20, 20, 20, 20}, {{}, {}, {}, {1}, {}}},
        SettleScenario{
            "unmarked_box_whose_line_vanishes_waits_again", 2, {20, 0, 0, 0}, {{}, {}, {1}, {}}},
        SettleScenario{"marked_box_whose_line_vanishes_stays_marked",
                       2,
                       {20, 20, 20, 0, 0, 0},
                       {{}, {}, {1}, {}, {}, {}}}),
    [](const testing::TestParamInfo<SettleScenario>& info) { return info.param.name; });

/// Pictures as a script gives them, one letter per update for every region asked: 'c' changed,
/// 's' still and readable, 'e' still and empty (nothing to read); and a letter for what every
/// region shows.
class ScriptedPictures : public BoxPictures {
 public:
  char state = 'c';
  char shows = 'A';
  // The regions passed to changed, with the lines of the same call at the same index in
  // asked_lines. Both are mutable because changed is const.
  mutable std::vector<Rect> asked;
  mutable std::vector<std::vector<Rect>> asked_lines;
  bool changed(const Rect& region, const std::vector<Rect>& lines) const override {
    asked.push_back(region);
    asked_lines.push_back(lines);
    return state == 'c';
  }
  // An 'e' counts as unchanged in changed, so it takes this second answer to tell an empty still
  // picture from one worth reading.
  bool readable(const Rect&) const override { return state != 'e'; }
  KeptPicture keep(const Rect& region, const std::vector<Rect>& lines) const override {
    // The letter becomes the single pixel of the picture, which still_shows compares with the
    // letter of a later moment. It passes through an unsigned byte, so letters have to be plain
    // ASCII to compare equal.
    return {region, lines, cv::Mat(1, 1, CV_8U, cv::Scalar(shows)), {1, 1}};
  }
  // Judges by the letter alone and ignores the lines, so where the letter never changes, a
  // repeated report must come from the collection's own view of regions and lines.
  bool still_shows(const KeptPicture& kept, const std::vector<Rect>&) const override {
    return kept.pixels.at<unsigned char>(0) == shows;
  }
};

// With the pictures, a box settles only once its picture has stood still over the settle window
// as well, and a box without lines only when it shows something to read.
struct PictureScenario {
  const char* name;
  int settle_updates;
  std::vector<double> widths;   // of line 5 at (10, 10, width, 10) in box 1; 0: no line
  const char* pictures;         // one state per update
  std::vector<Ids> scannables;  // expected after each update
};

class TrackingObjectCollectionPictures : public testing::TestWithParam<PictureScenario> {};

/// One update for each of `updates`, the pictures in the state and showing what `pictures` and
/// `shows` give (one letter an update; `shows` all 'A' when null), and what each update lists.
void expect_updates(int settle_updates, const std::vector<std::vector<Det>>& updates,
                    const char* pictures, const char* shows, const std::vector<Ids>& scannables) {
  // A failed ASSERT leaves this helper only, not the calling test, which is enough because each
  // caller ends with this call.
  ASSERT_EQ(updates.size(), scannables.size());
  ASSERT_EQ(std::string(pictures).size(), scannables.size());
  if (shows) {
    ASSERT_EQ(std::string(shows).size(), scannables.size());
  }
  TrackingObjectCollection collection(settle_updates);
  ScriptedPictures scripted;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(i + 1));
    collection.set_objects(frame(updates[i]));
    scripted.state = pictures[i];
    // Without shows the letter stays at its initial 'A', so a kept picture keeps matching.
    if (shows) scripted.shows = shows[i];
    collection.update(scripted);
    EXPECT_EQ(oids(collection.get_scannables()), scannables[i]);
  }
}

TEST_P(TrackingObjectCollectionPictures, WaitsForAStillReadablePicture) {
  const PictureScenario& s = GetParam();
  std::vector<std::vector<Det>> updates;
  for (const double width : s.widths) {
    updates.push_back({box});
    if (width > 0) updates.back().push_back(line(5, 10, 10, width, 10));
  }
  expect_updates(s.settle_updates, updates, s.pictures, nullptr, s.scannables);
}

// Areas and picture must both have held still. With a window of 2, ccccsss allows the report at
// update 6, after two still pictures, although the area was steady from the start; widths 20, 30,
// 40, 40, 40 under a still picture hold it back until update 5. An 'e' is still but blocks a box
// without lines, so ceecss reports only at its second 's'. In csscss the later change does not
// clear the mark, so update 6 lists nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackingObjectCollectionPictures,
    testing::Values(PictureScenario{"empty_box_without_lines_is_never_reported",
                                    2,
                                    {0, 0, 0, 0, 0},
                                    "ceeee",
                                    {{}, {}, {}, {}, {}}},
                    PictureScenario{"empty_box_without_lines_is_not_reported_at_once_either",
                                    1,
                                    {0, 0, 0},
                                    "eee",
                                    {{}, {}, {}}},
                    PictureScenario{"panel_with_text_and_no_lines_is_reported_once_still",
                                    2,
                                    {0, 0, 0, 0, 0},
                                    "cssss",
                                    {{}, {}, {1}, {}, {}}},
                    PictureScenario{"text_appearing_in_an_empty_box_is_waited_for",
                                    2,
                                    {0, 0, 0, 0, 0, 0},
                                    "ceecss",
                                    {{}, {}, {}, {}, {}, {1}}},
                    PictureScenario{
                        "lines_keeping_their_areas_while_their_pixels_change_are_not_settled",
                        2,
                        {20, 20, 20, 20, 20, 20, 20},
                        "ccccsss",
                        {{}, {}, {}, {}, {}, {1}, {}}},
                    PictureScenario{"one_update_still_picture_reports_with_the_lines",
                                    1,
                                    {20, 20, 20, 20},
                                    "cccs",
                                    {{}, {}, {}, {1}}},
                    PictureScenario{"a_still_picture_does_not_hide_a_growing_line",
                                    2,
                                    {20, 30, 40, 40, 40},
                                    "sssss",
                                    {{}, {}, {}, {}, {1}}},
                    PictureScenario{"marked_box_stays_marked_through_changing_pixels",
                                    2,
                                    {20, 20, 20, 20, 20, 20},
                                    "csscss",
                                    {{}, {}, {1}, {}, {}, {}}}),
    [](const testing::TestParamInfo<PictureScenario>& info) { return info.param.name; });

// With the pictures, a settled state is new only if its picture is. Box 1 at (0, 0, 100, 100)
// with a line (10, 10, 20, 10) under the id given; box 3 its double from the tracker.
struct RepeatScenario {
  const char* name;
  std::vector<std::vector<Det>> updates;
  const char* pictures;  // one state per update
  const char* shows;     // what the boxes show at each update
  std::vector<Ids> scannables;
};

Det text(long long oid) {
  return line(oid, 10, 10, 20, 10);
}
// Its edges lie at -3 and 104 across and at 2 and 104 down, each within 4 of the matching edge of
// box, so the line made by text is wholly inside both.
const Det box_again = dialogue(3, -3, 2, 107, 102);  // strays by up to 5 pixels
const Det box_grown = dialogue(1, 0, 0, 100, 118);   // a line further down

// Line 5 settles, goes missing for an update and comes back as line 6.
const std::vector<std::vector<Det>> lost_and_found = {
    {box, text(5)}, {box, text(5)}, {box, text(5)}, {box},
    {box, text(6)}, {box, text(6)}, {box, text(6)}};

class TrackingObjectCollectionRepeats : public testing::TestWithParam<RepeatScenario> {};

TEST_P(TrackingObjectCollectionRepeats, ReportsASettledStateOncePerPicture) {
  const RepeatScenario& s = GetParam();
  expect_updates(2, s.updates, s.pictures, s.shows, s.scannables);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackingObjectCollectionRepeats,
    testing::Values(RepeatScenario{"line_lost_and_found_on_the_same_picture_is_not_reported_again",
                                   lost_and_found,
                                   "cssssss",
                                   "AAAAAAA",
                                   {{}, {}, {1}, {}, {}, {}, {}}},
                    RepeatScenario{"the_same_text_typed_again_is_reported_again",
                                   lost_and_found,
                                   "cssccss",
                                   "AAABAAA",
                                   {{}, {}, {1}, {}, {}, {}, {1}}},
                    RepeatScenario{"a_new_id_for_the_box_on_the_same_picture_is_not_reported_again",
                                   {{box, text(5)},
                                    {box, text(5)},
                                    {box, text(5)},
                                    {box_again, text(5)},
                                    {box_again, text(5)},
                                    {box_again, text(5)}},
                                   "csssss",
                                   "AAAAAA",
                                   {{}, {}, {1}, {}, {}, {}}},
                    RepeatScenario{"a_double_settling_with_the_box_is_not_reported",
                                   {{box, box_again, text(5)},
                                    {box, box_again, text(5)},
                                    {box, box_again, text(5)}},
                                   "css",
                                   "AAA",
                                   {{}, {}, {1}}},
                    RepeatScenario{"a_box_grown_to_take_in_more_is_reported",
                                   {{box, text(5)},
                                    {box, text(5)},
                                    {box, text(5)},
                                    {box_grown, text(5), line(6, 10, 105, 20, 10)},
                                    {box_grown, text(5), line(6, 10, 105, 20, 10)},
                                    {box_grown, text(5), line(6, 10, 105, 20, 10)}},
                                   "csscss",
                                   "AAAAAA",
                                   {{}, {}, {1}, {}, {}, {1}}}),
    [](const testing::TestParamInfo<RepeatScenario>& info) { return info.param.name; });

// With the pictures, the boxes of a choice menu are not reported. Two buttons as the model finds
// them on a web engine's menu (description panels), each with one line.
Det panel(long long oid, double x, double y, double w, double h) {
  return {oid, "ui-desc", Rect(x, y, w, h)};
}
// Spans x 162 to 326 and y 137 to 197. Button 2 spans x 204 to 334 and y 226 to 273, so the two
// stand one above the other with a gap of 29 and share x 204 to 326.
const Det button_1 = panel(1, 162, 137, 164, 60), choice_1 = line(11, 172, 150, 140, 20);
const Det button_2 = panel(2, 204, 226, 130, 47), choice_2 = line(12, 214, 236, 110, 20);
const std::vector<Det> menu = {button_1, choice_1, button_2, choice_2};

struct MenuScenario {
  const char* name;
  std::vector<std::vector<Det>> updates;
  std::vector<Ids> scannables;
};

class TrackingObjectCollectionMenus : public testing::TestWithParam<MenuScenario> {};

TEST_P(TrackingObjectCollectionMenus, LeavesChoiceMenusUnreported) {
  const MenuScenario& s = GetParam();
  // The first picture is changed and the rest are still, so the pictures would allow a report from
  // update 3 on, and silence there comes from the menu rule. A case needs at least one update, or
  // size() - 1 would wrap around.
  const std::string pictures = "c" + std::string(s.updates.size() - 1, 's');
  expect_updates(2, s.updates, pictures.c_str(), nullptr, s.scannables);
}

// One ui-desc box alone is reported at update 3; two stacked ones with a line each are not. In the
// second case button 2 is away in updates 4 and 5, and button 1 must stay silent in its absence
// and after its return. Three lines at y 228, 242 and 256 make box 2 no button, which frees box 1
// as well, although that has a single line.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackingObjectCollectionMenus,
    testing::Values(
        MenuScenario{"a_choice_menu_is_not_reported", {menu, menu, menu, menu}, {{}, {}, {}, {}}},
        MenuScenario{"a_button_the_model_loses_for_an_update_stays_unreported",
                     {menu, menu, menu, {button_1, choice_1}, {button_1, choice_1}, menu},
                     {{}, {}, {}, {}, {}, {}}},
        MenuScenario{"one_such_box_alone_is_reported",
                     {{button_1, choice_1}, {button_1, choice_1}, {button_1, choice_1}},
                     {{}, {}, {1}}},
        MenuScenario{"boxes_of_three_lines_are_no_buttons",
                     std::vector<std::vector<Det>>(
                         3, {button_1, choice_1, button_2, line(12, 214, 228, 110, 12),
                             line(13, 214, 242, 110, 12), line(14, 214, 256, 110, 12)}),
                     {{}, {}, {1, 2}}},
        MenuScenario{"dialogue_boxes_so_stacked_are_reported",
                     std::vector<std::vector<Det>>(3, {dialogue(1, 162, 137, 164, 60), choice_1,
                                                       dialogue(2, 204, 226, 130, 47), choice_2}),
                     {{}, {}, {1, 2}}}),
    [](const testing::TestParamInfo<MenuScenario>& info) { return info.param.name; });

// The plain update applies no menu rule, so the detections that stay silent in the table above are
// listed in update 3, once both lines have held for two updates.
TEST(TrackingObjectCollection, WithoutThePicturesAChoiceMenuIsReported) {
  TrackingObjectCollection collection(2);
  EXPECT_EQ(oids(run_update(collection, menu)), Ids{});
  EXPECT_EQ(oids(run_update(collection, menu)), Ids{});
  EXPECT_EQ(oids(run_update(collection, menu)), (Ids{1, 2}));
}

TEST(TrackingObjectCollection, ReportRegionHoldsTheBoxAndEveryChildLine) {
  TrackingObjectCollection collection;
  // Line 5 has half its area inside, below the box; line 6 lies inside; line 7 mostly outside.
  collection.set_objects(
      frame({box, line(5, 20, 95, 40, 10), line(6, 10, 10, 50, 10), line(7, 95, 40, 40, 10)}));
  const TrackingObject* stored = collection.objects.find(1);
  ASSERT_NE(stored, nullptr);
  const Rect region = collection.report_region(*stored);
  EXPECT_EQ(region.x, 0);
  EXPECT_EQ(region.y, 0);
  EXPECT_EQ(region.x2, 100);
  EXPECT_EQ(region.y2, 105);

  ScriptedPictures pictures;
  collection.update(pictures);
  ASSERT_EQ(pictures.asked.size(), 1u) << "one question for the one box";
  EXPECT_EQ(pictures.asked[0].y2, 105) << "the pictures are asked of the region a report shows";
  ASSERT_EQ(pictures.asked_lines[0].size(), 2u) << "with the rows of its child lines";
  // Adds the tops of both lines so that the check does not depend on their order.
  EXPECT_EQ(pictures.asked_lines[0][0].y + pictures.asked_lines[0][1].y, 95 + 10);
}

// The wait belongs to the held object: the empty third update drops box 1, so its count of 2
// starts over and the second report comes in update 5, not 4.
TEST(TrackingObjectCollection, BoxMissingForOneUpdateWaitsAnewWithoutLines) {
  TrackingObjectCollection collection(2);
  const std::vector<std::vector<Det>> updates = {{box}, {box}, {}, {box}, {box}};
  const std::vector<Ids> expected = {{}, {1}, {}, {}, {1}};
  for (std::size_t i = 0; i < updates.size(); ++i)
    EXPECT_EQ(oids(run_update(collection, updates[i])), expected[i]) << "update " << i + 1;
}

TEST(TrackingObjectCollection, PassesBetweenUpdatesReachOnlyHeldObjectsOfTheSameClass) {
  const Det held = line(5, 10, 10, 20, 10);
  for (const int settle_updates : {1, 2}) {
    SCOPED_TRACE("settle updates " + std::to_string(settle_updates));
    TrackingObjectCollection collection(settle_updates);
    run_update(collection, {box, held});
    collection.observe(frame({line(5, 10, 10, 30, 10), line(6, 10, 30, 20, 10)}));
    collection.observe(frame({{5, "dialogue", Rect(10, 10, 90, 10)}}));
    EXPECT_FALSE(collection.object_exists(6)) << "a pass between updates adds nothing";
    run_update(collection, {box, held});
    const TrackingObject& stored = *collection.objects.find(5);
    EXPECT_EQ(stored.get_diff(), 0);
    // Two updates see the line at 300 between them; one update compares update frames alone.
    EXPECT_EQ(stored.settle_diff(1), settle_updates == 1 ? 0.0 : 0.5);
  }
}

// A window below 1 becomes 1 and one above the limit becomes the limit, so settle_updates can
// differ from the number passed in.
TEST(TrackingObjectCollection, SettleUpdatesAreClampedToTheRememberedAreas) {
  EXPECT_EQ(TrackingObjectCollection(0).settle_updates(), 1);
  EXPECT_EQ(TrackingObjectCollection(MAX_SETTLE_UPDATES + 5).settle_updates(), MAX_SETTLE_UPDATES);
}

TEST(TrackingObjectCollection, MapKeepsPlacesOfUpdatedIdsAndAppendsReturningOnes) {
  TrackingObjectCollection collection;
  collection.set_objects(frame({line(1, 0, 0, 1, 1), line(2, 0, 0, 1, 1), line(3, 0, 0, 1, 1)}));
  // Id 1 is absent and dropped; 2 and 3 keep their places although listed the other way round, and
  // 4 goes to the end.
  collection.set_objects(frame({line(3, 0, 0, 2, 2), line(2, 0, 0, 1, 1), line(4, 0, 0, 1, 1)}));
  EXPECT_EQ(map_order(collection), (Ids{2, 3, 4}));
  // Id 1 was dropped before, so it is appended behind 3 and 4 instead of regaining the first
  // place.
  collection.set_objects(frame({line(1, 0, 0, 1, 1), line(4, 0, 0, 1, 1), line(3, 0, 0, 1, 1)}));
  EXPECT_EQ(map_order(collection), (Ids{3, 4, 1}));
  EXPECT_FALSE(collection.object_exists(2));
  EXPECT_FALSE(collection.objects.find(1)->previous_rect) << "a returning id is a new object";
}

TEST(TrackingObjectCollection, ChildrenAndGroupsFollowTheCurrentClassNames) {
  TrackingObjectCollection collection;
  collection.set_objects(frame({line(5, 10, 10, 20, 10),
                                box,
                                {3, "portrait", Rect(0, 0, 9, 9)},
                                line(6, 500, 500, 5, 5),
                                line(4, 20, 20, 5, 5)}));
  EXPECT_EQ(collection.objects.find(1)->children, (Ids{5, 4}));
  ASSERT_EQ(collection.get_dialogues().size(), 1u);
  Ids lines;
  for (const TrackingObject* l : collection.get_lines()) lines.push_back(l->oid);
  EXPECT_EQ(lines, (Ids{5, 6, 4}));

  // Line 5 turns into a dialogue box; the former box turns into a line inside it.
  collection.set_objects(frame({{5, "dialogue", Rect(0, 0, 480, 480)}, line(1, 0, 0, 100, 100)}));
  // Neither id may keep the children or the group of its former class.
  EXPECT_EQ(collection.objects.find(5)->children, (Ids{1}));
  ASSERT_EQ(collection.get_dialogues().size(), 1u);
  EXPECT_EQ(collection.get_dialogues()[0]->oid, 5);
}

TEST(TrackingObjectCollection, EmptyAndRepeatedUpdatesGiveEmptyLists) {
  TrackingObjectCollection collection;
  EXPECT_TRUE(collection.get_scannables().empty());
  collection.update();
  EXPECT_TRUE(collection.get_scannables().empty());

  EXPECT_EQ(oids(run_update(collection, {box})), (Ids{1}));
  // With no set_objects in between, the box is already marked, so judging the same state again
  // lists nothing.
  collection.update();
  EXPECT_TRUE(collection.get_scannables().empty()) << "no new settled state without new objects";
}

// The list holds its own objects, so it still shows both boxes as reported after two later updates
// have dropped them from the collection.
TEST(TrackingObjectCollection, HandedOutListSurvivesLaterCalls) {
  TrackingObjectCollection collection;
  const auto scannables = run_update(collection, {box, box_right});
  run_update(collection, {});
  run_update(collection, {dialogue(9, 1, 2, 3, 4)});
  ASSERT_EQ(oids(scannables), (Ids{1, 2}));
  EXPECT_EQ(scannables[0].rect.w, 100);
  EXPECT_EQ(scannables[1].rect.x, 50);
  EXPECT_TRUE(scannables[0].marked);
}

// Both collections hold an id 1. In the first it has a new line and is unmarked; the second
// reports and marks its own, which must not show in the first.
TEST(TrackingObjectCollection, CollectionsShareNothing) {
  TrackingObjectCollection first;
  run_update(first, {box, line(5, 10, 10, 20, 10)});
  TrackingObjectCollection second;
  EXPECT_TRUE(second.objects.empty());
  EXPECT_EQ(oids(run_update(second, {box})), (Ids{1}));
  EXPECT_FALSE(first.objects.find(1)->marked);
}

}  // namespace
}  // namespace tds
