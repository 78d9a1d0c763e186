/*
 * Draws synthetic frames, feeds them to UpdatePictures and checks its three answers: whether text
 * changed between updates, whether a picture kept earlier still shows, and whether two successive
 * passes agree where regions are read. Drawing works in frame pixels while regions, lines and
 * marks are given in model pixels, half that scale, so the helpers double coordinates. The first
 * two tests feed frames through pass() followed by take(); the last calls pass() alone, since it
 * compares passes and not updates. Cases start from a fresh UpdatePictures, so no history leaks
 * from one to the next.
 */
#include "text_detector/update_pictures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace tds {
namespace {

// Frames of 960x960, so that a half-size picture pixel is one model pixel. A grey scene with a
// darker box at model pixels (50, 300)-(430, 450), its one line of text in the rows 330-350.
const Rect BOX(50, 300, 380, 150);
const Rect LINE(70, 330, 200, 20);

// Returns a newly allocated frame per call, which lets the marks be drawn straight into it. The
// dark rectangle is BOX doubled: (50, 300, 380, 150) becomes (100, 600, 760, 300), so the two must
// be changed together.
cv::Mat scene() {
  cv::Mat frame(960, 960, CV_8UC3, cv::Scalar(150, 150, 150));
  cv::rectangle(frame, cv::Rect(100, 600, 760, 300), cv::Scalar(60, 60, 60), cv::FILLED);
  return frame;
}

// A white mark at model pixels (x, y), w x h.
cv::Mat with_mark(cv::Mat frame, int x, int y, int w, int h) {
  // Draws in place: a by-value cv::Mat still shares its pixels with the caller's, so pass a fresh
  // scene() and not a frame that is needed unmarked later.
  cv::rectangle(frame, cv::Rect(2 * x, 2 * y, 2 * w, 2 * h), cv::Scalar(255, 255, 255), cv::FILLED);
  return frame;
}

// A frame's pass, kept as a collection update's.
void take(UpdatePictures& pictures, const cv::Mat& frame) {
  pictures.pass(frame);
  pictures.take();
}

// The frames are functions, so a case can list the same picture several times and have it drawn
// anew for every update.
struct PictureCase {
  const char* name;
  std::vector<std::function<cv::Mat()>> frames;  // the updates, oldest first
  Rect region;
  std::vector<Rect> lines;
  bool changed;
};

TEST(UpdatePictures, TellsTextChangingFromTheSceneAroundIt) {
  // Spans x 47 to 433, so a mark at x 48 to 50 lies inside this region yet outside the drawn box,
  // which starts at 50.
  const Rect grown(BOX.x - 3, BOX.y - 3, BOX.w + 6, BOX.h + 6);  // the model's box, a bit large
  const auto still = [] { return scene(); };
  // LINE ends at x 270, so this glyph at 272 to 280 falls just past it, within its rows 330 to
  // 350.
  const auto glyph = [] { return with_mark(scene(), 272, 332, 8, 14); };
  // Starts 60 pixels past the line's end but still inside the box, which ends at x 430.
  const auto far_glyph = [] { return with_mark(scene(), 330, 332, 8, 14); };
  // Something of the scene just outside the drawn box, at two places.
  const auto around = [](int x) { return [x] { return with_mark(scene(), x, 320, 2, 60); }; };
  // A mark inside the box, below its line: the background through a translucent box.
  const auto below = [](int x) { return [x] { return with_mark(scene(), x, 420, 6, 6); }; };
  // Rows 420 to 428 are well below the line, so without lines given it is the repetition over the
  // updates that must mark this as no change.
  const auto blink = [] { return with_mark(scene(), 400, 420, 8, 8); };
  const auto bob = [](int y) { return [y] { return with_mark(scene(), 400, y, 8, 8); }; };
  // A small shape, and a larger one, at x in the line's row.
  const auto cursor = [](int x) { return [x] { return with_mark(scene(), x, 331, 7, 12); }; };
  // Makes the same moves as the cursor, 100 to 200, but is 40 wide instead of 7; the expected
  // answers differ because of size alone.
  const auto word = [](int x) { return [x] { return with_mark(scene(), x, 332, 40, 14); }; };
  const PictureCase cases[] = {
      {"the first update has nothing to compare with", {still}, BOX, {LINE}, true},
      {"nothing moved", {still, still}, BOX, {LINE}, false},
      {"a glyph typed at the line's end", {still, glyph}, BOX, {LINE}, true},
      {"a glyph typed in the line's row, beyond its model box",
       {still, far_glyph},
       BOX,
       {LINE},
       true},
      {"the scene around the box, in the region's rim",
       {around(48), around(40)},
       grown,
       {LINE},
       false},
      {"the same without lines", {around(48), around(40)}, grown, {}, false},
      {"the background through the box, below its lines",
       {below(100), below(200)},
       BOX,
       {LINE},
       false},
      {"a box without lines compares its inside", {below(100), below(200)}, BOX, {}, true},
      {"a blinking indicator", {still, blink, still, blink}, BOX, {}, false},
      {"a bobbing indicator", {bob(420), bob(422), bob(424), bob(422)}, BOX, {}, false},
      {"a cursor-sized shape moving on over the line",
       {still, cursor(100), cursor(200)},
       BOX,
       {LINE},
       false},
      {"the same shape coming to the box", {still, still, cursor(200)}, BOX, {LINE}, true},
      {"a glyph typed while the shape moves on",
       {still, cursor(100), [cursor] { return with_mark(cursor(200)(), 272, 332, 8, 14); }},
       BOX,
       {LINE},
       true},
      {"a word-sized shape moving on", {still, word(100), word(200)}, BOX, {LINE}, true},
      {"a glyph typed where a cleared one was, beside another",
       {glyph, still, [glyph] { return with_mark(glyph(), 281, 332, 8, 14); }},
       BOX,
       {LINE},
       true},
  };
  for (const auto& c : cases) {
    UpdatePictures pictures;
    // The whole history goes in first, as changed() is asked about the newest update and some
    // cases depend on older ones.
    for (const auto& frame : c.frames) take(pictures, frame());
    EXPECT_EQ(pictures.changed(c.region, c.lines), c.changed) << c.name;
  }
}

TEST(UpdatePictures, TellsWhetherAKeptPictureStillShows) {
  struct KeepCase {
    const char* name;
    cv::Mat later;
    std::vector<Rect> lines;  // asked of
    bool shows;
  };
  // Rows 380 to 400 hold the mark drawn at 384 to 396, so asking about this place as well brings
  // in a change that LINE alone would miss.
  const Rect below(70, 380, 200, 20);  // a line's place below the one kept
  const KeepCase cases[] = {
      {"the same picture", scene(), {LINE}, true},
      {"a glyph more in the line's row", with_mark(scene(), 272, 332, 8, 14), {LINE}, false},
      {"an indicator inside the box, away from its line",
       with_mark(scene(), 400, 420, 8, 8),
       {LINE},
       true},
      {"the same asked without lines: the box's inside",
       with_mark(scene(), 400, 420, 8, 8),
       {},
       false},
      {"a new line below, asked of with it",
       with_mark(scene(), 80, 384, 100, 12),
       {LINE, below},
       false},
      {"the scene around the box, in the region's rim",
       with_mark(scene(), 48, 320, 2, 60),
       {},
       true},
      {"a frame of another size",
       cv::Mat(720, 1280, CV_8UC3, cv::Scalar(150, 150, 150)),
       {LINE},
       false},
  };
  for (const auto& c : cases) {
    UpdatePictures pictures;
    take(pictures, scene());
    // Kept between the two updates, so it holds the plain scene. It is kept with LINE, whereas the
    // question below uses the case's own lines, which may be none or more.
    const KeptPicture kept =
        pictures.keep(Rect(BOX.x - 3, BOX.y - 3, BOX.w + 6, BOX.h + 6), {LINE});
    take(pictures, c.later);
    EXPECT_EQ(pictures.still_shows(kept, c.lines), c.shows) << c.name;
  }
  // With no pass made there is no picture to keep, and the result must count as not showing
  // instead of matching another empty state.
  EXPECT_FALSE(UpdatePictures().still_shows(UpdatePictures().keep(BOX, {}), {})) << "nothing kept";
}

TEST(UpdatePictures, TellsWhetherAPassRestedWhereReportsRead) {
  const std::vector<ReadRegion> box{{BOX, {LINE}}};
  // Compares exactly two passes, in the order before then now, on a new object.
  const auto rested = [&](const cv::Mat& before, const cv::Mat& now,
                          const std::vector<ReadRegion>& regions) {
    UpdatePictures pictures;
    pictures.pass(before);
    pictures.pass(now);
    return pictures.rested(regions);
  };
  const cv::Mat still = scene();
  EXPECT_TRUE(rested(still, still, box));
  EXPECT_FALSE(rested(still, with_mark(scene(), 272, 332, 8, 14), box)) << "a glyph typed";
  // a click-wait indicator below the line, something beside the box
  EXPECT_TRUE(rested(still, with_mark(scene(), 400, 420, 8, 8), box));
  // The mark covers (20, 100) to (50, 130), left of and above BOX. The next check adds a region
  // around that spot, and one region that moved is enough to deny rest.
  EXPECT_TRUE(rested(still, with_mark(scene(), 20, 100, 30, 30), box));
  EXPECT_FALSE(rested(still, with_mark(scene(), 20, 100, 30, 30),
                      {{BOX, {LINE}}, {Rect(10, 90, 60, 60), {}}}))
      << "inside a second box without lines";

  UpdatePictures first;
  first.pass(still);
  EXPECT_FALSE(first.rested(box)) << "one pass has nothing to compare with";
  cv::Mat smaller;
  // Same picture at half the size, so the refusal comes from the differing dimensions and not from
  // changed content.
  cv::resize(still, smaller, {480, 480});
  EXPECT_FALSE(rested(still, smaller, box)) << "a frame of another size";
}

}  // namespace
}  // namespace tds
