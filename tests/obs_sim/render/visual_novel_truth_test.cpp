/*
 * Checks that the rectangles and panel records a visual novel scene reports agree with the pixels
 * it draws. Most tests build a scene from a JSON description, ask dialogue_times for the moments
 * of one dialogue, and sample the scene at times derived from them. What was drawn is recovered by
 * differencing two renders, and the resulting mask is compared with the rectangles from objects_at
 * or the records from panels_until. This needs two moments between which nothing else changes, so
 * the settings of each scene and the choice of times belong together.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <opencv2/core.hpp>
#include <string>

#include "render/visual_novel.hpp"

namespace obs_sim {
namespace {

// Style and seed go into the scene's JSON description; the window size is passed beside it.
struct Case {
  const char* style;
  int seed;
  cv::Size size;
};

// Every style at a few window sizes.
const Case CASES[] = {
    {"classic", 1, {1280, 720}}, {"modern", 2, {1024, 768}},    {"paper", 3, {800, 600}},
    {"retro", 4, {1600, 900}},   {"cinematic", 5, {1280, 720}}, {"chat", 6, {1280, 720}},
    {"varied", 7, {960, 540}},   {"varied", 8, {1920, 1080}},   {"neon", 9, {1280, 720}},
};

// One box, no ui-desc and no name plates leave the dialogue panel as the single thing that comes
// and goes. The nonzero gap matters: it provides a moment between two dialogues when no panel is
// shown, which the tests use as the bare background.
std::unique_ptr<VisualNovelScene> single_panel_scene(const Case& c) {
  const std::string description = std::string(R"({"kind":"visual_novel","style":")") + c.style +
                                  R"(","seed":)" + std::to_string(c.seed) +
                                  R"(,"dialogue_boxes":1,"ui_desc":false,"name_plates":false,)"
                                  R"("typing_speed":30,"hold":1,"gap":0.5})";
  auto content = make_visual_novel(boost::json::parse(description).as_object(), c.size);
  // release() gives up the base pointer's ownership, and the returned derived pointer takes it
  // over.
  return std::unique_ptr<VisualNovelScene>(dynamic_cast<VisualNovelScene*>(content.release()));
}

// Mask of the pixels that differ in at least one channel: 255 where they do, 0 elsewhere. Pixels
// (10,20,30) and (10,20,31) give channel differences 0, 0 and 1, whose OR is 1, so the mask is
// set. Both pictures need the same size and type, with three channels.
cv::Mat differs(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff, channels[3];
  cv::absdiff(a, b, diff);
  cv::split(diff, channels);
  return (channels[0] | channels[1] | channels[2]) > 0;
}

// Keeps the order of `objects`, which lets tests compare lines by index between two moments.
// Returns an empty vector if no object has the label.
std::vector<cv::Rect> rects_of(const std::vector<VisibleObject>& objects, LabelClass label) {
  std::vector<cv::Rect> rects;
  for (const auto& o : objects)
    if (o.label == label) rects.push_back(o.rect);
  return rects;
}

// Tells the failing case apart in messages, for example "classic/1 1280x720".
std::string name(const Case& c) {
  return std::string(c.style) + "/" + std::to_string(c.seed) + " " + std::to_string(c.size.width) +
         "x" + std::to_string(c.size.height);
}

// The panel is present in one render and absent in the other, so the changed pixels are the panel
// itself. They must fill the reported box up to its edges and not spill over it.
TEST(VisualNovelTruth, PanelBoxIsExactlyWhereThePanelIsDrawn) {
  for (const Case& c : CASES) {
    const auto scene = single_panel_scene(c);
    for (int i = 0; i < 3; ++i) {
      const auto times = scene->dialogue_times(i);
      // Midpoints keep both samples away from the moments of change. With complete at 4, leave at
      // 5 and next at 5.5, held is 4.5 and gone is 5.25.
      const double held = (times.complete + times.leave) / 2, gone = (times.leave + times.next) / 2;
      const auto boxes = rects_of(scene->objects_at(held), LABEL_DIALOGUE);
      ASSERT_EQ(boxes.size(), 1u) << name(c);
      EXPECT_TRUE(rects_of(scene->objects_at(gone), LABEL_DIALOGUE).empty());
      const cv::Rect box = boxes[0];
      // The intersection equals the box only if the box lies wholly inside the window. This must
      // hold before the box is used to cut a region out of the mask, as OpenCV throws on a region
      // beyond the matrix.
      ASSERT_EQ(box & cv::Rect({}, c.size), box) << name(c);

      const cv::Mat mask = differs(scene->render(held), scene->render(gone));
      // A region of a cv::Mat shares its pixels, so without the clone setTo would also wipe the
      // box in `mask`, which is still needed below.
      cv::Mat outside = mask.clone();
      outside(box).setTo(0);
      EXPECT_EQ(cv::countNonZero(outside), 0) << name(c) << " dialogue " << i;
      // Half the area is enough, since a panel pixel that happens to match the background behind
      // it doesn't show up as changed.
      EXPECT_GT(cv::countNonZero(mask(box)), box.area() / 2) << name(c);
      // The panel reaches every edge of its box.
      for (const cv::Rect edge :
           {cv::Rect(box.x, box.y, box.width, 1), cv::Rect(box.x, box.br().y - 1, box.width, 1),
            cv::Rect(box.x, box.y, 1, box.height), cv::Rect(box.br().x - 1, box.y, 1, box.height)})
        EXPECT_GT(cv::countNonZero(mask(edge)), 0) << name(c) << " edge " << edge;
    }
  }
}

// With name plates on, the dialogue label may be larger than the text box. The test covers both
// forms: with a speaker the label takes in box and plate, without one it equals the box.
TEST(VisualNovelTruth, DialogueBoxTakesInItsNamePlateAndTheTruthNamesTheSpeaker) {
  for (const Case& c : CASES) {
    const std::string description = std::string(R"({"kind":"visual_novel","style":")") + c.style +
                                    R"(","seed":)" + std::to_string(c.seed) +
                                    R"(,"dialogue_boxes":1,"ui_desc":false,"name_plates":true})";
    const auto content = make_visual_novel(boost::json::parse(description).as_object(), c.size);
    const auto& scene = dynamic_cast<const VisualNovelScene&>(*content);
    int named = 0;
    for (int i = 0; i < 4; ++i) {
      const auto times = scene.dialogue_times(i);
      const double held = (times.complete + times.leave) / 2, gone = (times.leave + times.next) / 2;
      // With one box at a time and no ui-desc, the last panel shown by `held` is dialogue i
      // itself.
      const PanelTruth truth = scene.panels_until(held).back();
      const auto boxes = rects_of(scene.objects_at(held), LABEL_DIALOGUE);
      ASSERT_EQ(boxes.size(), 1u) << name(c);
      // The truth holds floating-point rectangles; converting to cv::Rect rounds them to whole
      // pixels, so they can be compared with the label.
      const cv::Rect label = boxes[0], box(truth.box);
      // Everything the dialogue draws lies in its label, which is the box unless a plate is drawn.
      const cv::Mat mask = differs(scene.render(held), scene.render(gone));
      // Equal counts for the whole mask and for its part inside the label mean that nothing
      // changed outside.
      EXPECT_EQ(cv::countNonZero(mask), cv::countNonZero(mask(label))) << name(c) << " " << i;
      EXPECT_EQ(label & box, box) << name(c);
      ASSERT_LE(truth.names.size(), 1u);
      if (truth.names.empty()) {
        EXPECT_EQ(label, box) << name(c);
        continue;
      }
      ++named;
      const cv::Rect speaker(truth.names[0]);
      EXPECT_EQ(label & speaker, speaker) << name(c) << " " << i;
      // Part of the plate must stick out of the box. A 100x30 plate that overlaps the box by 10
      // rows shares 1000 pixels of its 3000, which passes; a plate wholly inside would share all
      // 3000 and fail.
      EXPECT_LT((box & speaker).area(), speaker.area()) << "a name plate lies beside the box";
      EXPECT_GT(countNonZero(mask(speaker)), 0) << name(c) << " " << i;
      EXPECT_EQ(rects_of(scene.objects_at(held), LABEL_LINE).size(), truth.lines.size())
          << "the name is no line";
    }
    // A dialogue without a speaker skips the plate checks, so at least one of the four must have
    // had one, or those checks would pass without running.
    EXPECT_GT(named, 0) << name(c);
  }
}

TEST(VisualNovelTruth, TypedTextLiesInItsLineRectangles) {
  constexpr int REACH = 2;  // shadows and outlines may reach this far beyond a glyph's box
  for (const Case& c : CASES) {
    const auto scene = single_panel_scene(c);
    const auto times = scene->dialogue_times(0);
    // At the start the panel is up but no text is, so any later difference from this picture is
    // typed text.
    const cv::Mat untyped = scene->render(times.start);
    ASSERT_TRUE(rects_of(scene->objects_at(times.start), LABEL_LINE).empty()) << name(c);
    for (double part : {0.2, 0.5, 0.8, 1.0}) {
      // The tiny addition puts part 1.0 just past the moment of completion instead of on it, where
      // rounding could decide either way.
      const double t = times.start + part * (times.complete - times.start) + 1e-6;
      const auto lines = rects_of(scene->objects_at(t), LABEL_LINE);
      ASSERT_FALSE(lines.empty()) << name(c);
      const cv::Mat mask = differs(scene->render(t), untyped);
      cv::Mat outside = mask.clone();
      for (const cv::Rect& line : lines) {
        // A line at (100,200) of 300x24 grows to (98,198) of 304x28. Near the border that may
        // leave the window, so it is clipped before use as a region.
        const cv::Rect grown(line.x - REACH, line.y - REACH, line.width + 2 * REACH,
                             line.height + 2 * REACH);
        outside(grown & cv::Rect({}, c.size)).setTo(0);
        // The rectangle ends where the last glyph's ink ends.
        const cv::Rect right_edge(line.br().x - 3, line.y, 3, line.height);
        // Some changed pixel must lie in the last three columns, so a rectangle running three or
        // more columns past the drawn text fails.
        EXPECT_GT(cv::countNonZero(mask(right_edge)), 0) << name(c) << " part " << part;
      }
      EXPECT_EQ(cv::countNonZero(outside), 0) << name(c) << " part " << part;
    }
  }
}

// Samples one dialogue from its start to just before it leaves and checks that text only grows
// until completion, then stands still.
TEST(VisualNovelTruth, TypingWidensTheLinesThenStops) {
  for (const Case& c : CASES) {
    const auto scene = single_panel_scene(c);
    const auto times = scene->dialogue_times(1);
    double previous_width = 0;
    // Negative until the first sample at or after completion; a real total width is at least 0, so
    // the mark can't be mistaken for one.
    double complete_width = -1;
    int growth_steps = 0;
    std::vector<cv::Rect> last_lines;
    for (double t = times.start; t < times.leave; t += 1.0 / 90) {
      const auto lines = rects_of(scene->objects_at(t), LABEL_LINE);
      double width = 0;
      for (size_t k = 0; k < lines.size(); ++k) {
        width += lines[k].width;
        EXPECT_EQ(lines[k].height, lines[0].height);  // one font, one line height
        // A line that was already there must keep its top left corner and may not shrink. A line
        // that has just begun has no earlier counterpart to compare with.
        if (k < last_lines.size()) {
          EXPECT_EQ(lines[k].tl(), last_lines[k].tl());
          EXPECT_GE(lines[k].width, last_lines[k].width);
        }
      }
      EXPECT_GE(width, previous_width) << name(c) << " t=" << t;
      if (width > previous_width) ++growth_steps;
      if (t >= times.complete) {
        if (complete_width < 0) complete_width = width;
        EXPECT_EQ(width, complete_width) << name(c) << " t=" << t;
      }
      previous_width = width;
      last_lines = lines;
    }
    // Rules out text that appears in one or two jumps, which the checks in the loop would accept.
    EXPECT_GE(growth_steps, 5) << name(c);

    // Once complete, the lines are those of the ground truth.
    const auto truths = scene->panels_until(times.leave);
    // The gap keeps the next dialogue from being shown by times.leave, so the last record is still
    // the sampled dialogue.
    const PanelTruth& truth = truths.back();
    EXPECT_DOUBLE_EQ(truth.complete_at, times.complete);
    EXPECT_DOUBLE_EQ(truth.left_at, times.leave);
    // The loop stops before times.leave, so last_lines holds the completed text. The sizes must
    // match before the lines are compared by index.
    ASSERT_EQ(truth.lines.size(), last_lines.size());
    for (size_t k = 0; k < last_lines.size(); ++k)
      EXPECT_EQ(cv::Rect(truth.lines[k]), last_lines[k]) << name(c);
  }
}

TEST(VisualNovelTruth, PanelsUntilListsShownPanelsInOrder) {
  for (const Case& c : CASES) {
    const std::string description = std::string(R"({"kind":"visual_novel","style":")") + c.style +
                                    R"(","seed":)" + std::to_string(c.seed) +
                                    R"(,"dialogue_boxes":2,"ui_desc":true})";
    const auto scene = make_visual_novel(boost::json::parse(description).as_object(), c.size);
    // Nothing has been shown yet at time 0.
    EXPECT_TRUE(scene->panels_until(0).empty());
    const auto truths = scene->panels_until(40);
    ASSERT_GE(truths.size(), 3u) << name(c);
    bool ui_desc_seen = false;
    for (size_t i = 0; i < truths.size(); ++i) {
      const PanelTruth& p = truths[i];
      // Numbering runs through both classes together and matches the position in the list.
      EXPECT_EQ(p.index, static_cast<int>(i));
      EXPECT_TRUE(p.class_name == "dialogue" || p.class_name == "ui-desc") << p.class_name;
      ui_desc_seen |= p.class_name == "ui-desc";
      EXPECT_LT(p.shown_at, 40);
      // A panel may be complete the moment it is shown, but it must stay for some time after
      // completion.
      EXPECT_LE(p.shown_at, p.complete_at);
      EXPECT_LT(p.complete_at, p.left_at);
      if (i > 0) {
        // Equal times are allowed, since two panels may appear together.
        EXPECT_GE(p.shown_at, truths[i - 1].shown_at);
      }
      EXPECT_EQ(p.box & cv::Rect2d(0, 0, c.size.width, c.size.height), p.box) << name(c);
      ASSERT_FALSE(p.lines.empty());
      for (const auto& line : p.lines) EXPECT_EQ(line & p.box, line) << name(c);
    }
    // Without this, a scene that showed dialogues alone would pass the class check above.
    EXPECT_TRUE(ui_desc_seen) << name(c);
    // A later moment only adds panels.
    EXPECT_LE(scene->panels_until(20).size(), truths.size());
  }
}

TEST(VisualNovelTruth, BoxHeldEmptyThenTypedAndAClickWaitIndicatorBobsOnceComplete) {
  const auto content = make_visual_novel(
      boost::json::parse(R"({"kind":"visual_novel","seed":3,"dialogue_boxes":1,"ui_desc":false,)"
                         R"("typing_speed":30,"hold":2,"gap":0,"empty_box":1.5,"click_wait":true})")
          .as_object(),
      {1280, 720});
  const auto& scene = dynamic_cast<const VisualNovelScene&>(*content);
  for (int i = 0; i < 3; ++i) {
    const auto times = scene.dialogue_times(i);
    // Shown empty for 1.5 s, then typing; the next dialogue's box follows at once.
    for (const double t : {times.start + 0.1, times.start + 1.4}) {
      EXPECT_EQ(rects_of(scene.objects_at(t), LABEL_DIALOGUE).size(), 1u) << i;
      EXPECT_TRUE(rects_of(scene.objects_at(t), LABEL_LINE).empty()) << i;
    }
    // Typing starts at 1.5 s, so a tenth of a second later the first text must be out.
    EXPECT_FALSE(rects_of(scene.objects_at(times.start + 1.6), LABEL_LINE).empty()) << i;
    EXPECT_EQ(times.leave, times.next) << i;
    // Once complete, the picture moves inside the box, outside its lines, and nowhere else.
    const auto box = rects_of(scene.objects_at(times.complete), LABEL_DIALOGUE).front();
    // Both moments lie in the two-second hold, after the last glyph and before the box leaves, so
    // the indicator is what is left to change.
    const cv::Mat moved = differs(scene.render(times.complete + 0.2), scene.render(times.complete));
    EXPECT_GT(cv::countNonZero(moved(box)), 0) << i;
    EXPECT_EQ(cv::countNonZero(moved), cv::countNonZero(moved(box))) << i;
    for (const cv::Rect& line : rects_of(scene.objects_at(times.complete), LABEL_LINE))
      EXPECT_EQ(cv::countNonZero(moved(line)), 0) << i;
  }
}

// A scene of seed 3 with `extra` settings, its first dialogue held 5 s once complete.
std::unique_ptr<WindowContent> held_scene(const std::string& extra) {
  // `extra` is pasted in after the last setting, so it must begin with a comma, as in
  // ,"cursor":"text", or be empty.
  return make_visual_novel(
      boost::json::parse(R"({"kind":"visual_novel","seed":3,"dialogue_boxes":1,"ui_desc":false,)"
                         R"("typing_speed":30,"hold":5,"gap":0.5)" +
                         extra + "}")
          .as_object(),
      {1280, 720});
}

// What a capture that captures the cursor shows of `content` at `t`.
cv::Mat captured(const WindowContent& content, double t) {
  // render leaves out the system's cursor; it is painted over the finished picture in a second
  // step, as a capture does.
  cv::Mat picture = content.render(t);
  content.paint_system_cursor(picture, t);
  return picture;
}

// Compares scenes that have a moving background or a cursor with a plain scene of the same seed.
// The reported objects must be the same, while the pictures may differ just where each case says.
TEST(VisualNovelTruth, SlidingBackgroundAndCursorsMoveThePictureNotTheTruth) {
  struct MotionCase {
    const char* extra;
    double phase, period, step;  ///< compare t (t mod period = phase) with t + step
    // `moves` says whether the picture changes between the two moments, `outside_box` whether some
    // of that change lies outside the dialogue box.
    bool moves, outside_box;
  };
  const MotionCase cases[] = {
      {R"(,"background_pan":60)", 0, 0, 0.2, true, true},
      {R"(,"cursor":"moving")", 0.5, 4, 0.2, true, false},   // crossing the box
      {R"(,"cursor":"moving")", 2.0, 4, 0.2, false, false},  // at rest
      {R"(,"cursor":"resting")", 0, 0, 0.2, false, false},
      {R"(,"cursor":"text")", 0.2, 1, 0.5, true, false},  // blinking
      {R"(,"cursor":"moving","software_cursor":true)", 0.5, 4, 0.2, true, false},
  };
  const auto plain = held_scene("");
  const auto& plain_scene = dynamic_cast<const VisualNovelScene&>(*plain);
  const auto times = plain_scene.dialogue_times(0);
  const cv::Rect box = rects_of(plain_scene.objects_at(times.complete), LABEL_DIALOGUE).front();
  for (const auto& c : cases) {
    const auto content = held_scene(c.extra);
    const auto& scene = dynamic_cast<const VisualNovelScene&>(*content);
    double t = times.complete + 0.05;
    if (c.period > 0) {
      const double after = t;
      // Finds the first moment with the wanted phase that is not before `after`. With after =
      // 6.05, period 4 and phase 0.5, the formula gives 4.5, which is too early, so one period is
      // added and t becomes 8.5.
      t = std::floor(t / c.period) * c.period + c.phase;
      if (t < after) t += c.period;
    }
    // Both samples must fall within the hold. The longest case adds less than 0.05 + 4 + 0.2 =
    // 4.25 s to the completion time, which fits in 5 s; a longer period or step would need a
    // longer hold.
    ASSERT_LT(t + c.step, times.leave) << c.extra;
    // The truth is compared once early in the dialogue and once at the sampled moment after
    // completion.
    for (const double at : {times.start + 0.5, t}) {
      ASSERT_EQ(scene.objects_at(at).size(), plain_scene.objects_at(at).size()) << c.extra;
      for (std::size_t i = 0; i < scene.objects_at(at).size(); ++i)
        EXPECT_EQ(scene.objects_at(at)[i].rect, plain_scene.objects_at(at)[i].rect) << c.extra;
    }
    EXPECT_EQ(dynamic_cast<const VisualNovelScene&>(*held_scene(c.extra)).panels_until(30).size(),
              plain_scene.panels_until(30).size());
    const cv::Mat moved = differs(captured(scene, t + c.step), captured(scene, t));
    EXPECT_EQ(cv::countNonZero(moved) > 0, c.moves) << c.extra;
    EXPECT_EQ(cv::countNonZero(moved) > cv::countNonZero(moved(box)), c.outside_box) << c.extra;
    // What a cursor draws lies on the box, and is small.
    if (!c.outside_box) {
      // Comparing with the plain scene at the same moments isolates the cursor's own pixels, so a
      // resting cursor is found too although nothing moved. Joining both moments covers a blinking
      // cursor that is hidden in one of them.
      const cv::Mat drawn = differs(captured(scene, t), plain->render(t)) |
                            differs(captured(scene, t + c.step), plain->render(t + c.step));
      EXPECT_GT(cv::countNonZero(drawn), 0) << c.extra;
      EXPECT_EQ(cv::countNonZero(drawn), cv::countNonZero(drawn(box))) << c.extra;
      EXPECT_LT(cv::countNonZero(drawn), box.area() / 50) << c.extra;
      // The system's cursor is the capture's to draw; a game's own cursor is in its picture.
      const bool own = std::string(c.extra).find("software_cursor") != std::string::npos;
      // Here render is used without the painting step, so a difference from the plain scene
      // appears only for a cursor that the game draws itself.
      EXPECT_EQ(cv::countNonZero(differs(scene.render(t), plain->render(t))) > 0, own) << c.extra;
    }
  }
}

}  // namespace
}  // namespace obs_sim
