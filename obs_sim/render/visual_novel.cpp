/*
 * Plays an endless visual-novel scene that follows from a seed, a style and a window size. The
 * constructor draws what the whole scene shares: looks, speed, timing and the main box. Dialogues
 * are made on demand and strictly in order, because each one starts where the one before ends and
 * may keep its background. `render`, `objects_at` and `panels_until` all read these same stored
 * dialogues, which keeps pictures, labels and truth records in step. The const methods fill the
 * dialogue, background and picture caches as they go.
 */
#include "visual_novel.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "background.hpp"

namespace obs_sim {

namespace {

constexpr int BASE_CACHE_SIZE = 4;
constexpr int BACKGROUND_CACHE_SIZE = 3;
// Random positions tried for one panel before the dialogue goes on without it.
constexpr int PLACEMENT_TRIES = 40;
/// Seconds of one bob of the click-wait indicator.
constexpr double CLICK_WAIT_PERIOD = 0.8;
/// Seconds of the moving cursor's round: it crosses the main box in the first CURSOR_MOVE of
/// them and rests for the others.
constexpr double CURSOR_PERIOD = 4.0;
constexpr double CURSOR_MOVE = 1.5;
/// Seconds the blinking text cursor is shown, then hidden.
constexpr double CURSOR_BLINK = 0.5;

bool has_cjk_font() {
  for (const auto& family : installed_font_families())
    if (family.cjk) return true;
  return false;
}

// True when less than `margin` pixels lie between `rect` and a taken rectangle. With margin 6, a
// box that ends at x = 100 collides with one that starts at 105 but not with one at 106.
bool overlaps_any(const cv::Rect& rect, const std::vector<cv::Rect>& taken, int margin) {
  const cv::Rect grown(rect.x - margin, rect.y - margin, rect.width + 2 * margin,
                       rect.height + 2 * margin);
  for (const auto& other : taken)
    if ((grown & other).area() > 0) return true;
  return false;
}

// Erases from the front of the map, whatever was used last. The entry just added may be the one to
// go, so callers take their own `cv::Mat` handle before they trim.
template <class Map>
void trim_cache(Map& cache, size_t limit) {
  while (cache.size() > limit) cache.erase(cache.begin());
}

}  // namespace

// Counts the characters visible at `t`. A speed of 0 means the whole text comes at once. The 1e-9
// makes up for rounding: 0.29 s at 100 characters a second gives 28.999999999999996, which would
// floor to 28 instead of 29. The limit is applied before the cast, so a late `t` can't overflow
// the int.
int VisualNovelScene::Panel::typed(double t) const {
  if (t < type_start) return 0;
  if (speed <= 0) return total_chars;
  const double count = std::floor((t - type_start) * speed + 1e-9);
  return static_cast<int>(std::min<double>(count, total_chars));
}

VisualNovelScene::VisualNovelScene(uint64_t seed, SceneStyle style, cv::Size size)
    : seed_(seed), style_(std::move(style)), size_(size) {
  // All shared choices come from this one generator, so their order is part of the result: a draw
  // added, removed or moved changes what the same seed gives for everything after it.
  Random r(seed);
  dialogue_look_ = make_panel_look(style_, r, size_, 1.0);
  if (r.chance(0.5)) {
    desc_look_ = dialogue_look_;
    // Three quarters of the dialogue size, rounded down to an even number and at least 10: 31
    // gives 23.25, then 23, then 22. The paddings below are worked out again, as the copied ones
    // belong to the larger font.
    desc_look_.font_px = std::max(10, static_cast<int>(dialogue_look_.font_px * 0.75) / 2 * 2);
    desc_look_.pad_x = desc_look_.frame_inset + desc_look_.font_px / 2;
    desc_look_.pad_y = desc_look_.frame_inset + desc_look_.font_px / 3;
    desc_look_.centered = false;
  } else {
    desc_look_ = make_panel_look(style_, r, size_, r.uniform(0.6, 0.85));
  }
  plate_look_ = dialogue_look_;
  plate_look_.frame = r.chance(0.5) ? FrameKind::NONE : FrameKind::LINE;
  plate_look_.frame_width = std::min(plate_look_.frame_width, 2);
  // The plate's alpha is never lower than that of the dialogue box it belongs to.
  plate_look_.alpha = std::max(dialogue_look_.alpha, r.uniform(0.6, 1.0));
  plate_look_.corner_radius = std::min(dialogue_look_.corner_radius, dialogue_look_.font_px / 2);
  plate_look_.gradient = false;
  plate_look_.texture = false;

  placement_ = r.pick(style_.placements);
  speed_ = style_.typing_speed.draw(r);
  hold_ = style_.hold.draw(r);
  gap_ = style_.gap.draw(r);
  box_lines_ = std::max(1, static_cast<int>(std::lround(style_.box_lines.draw(r))));
  box_width_ = style_.box_width.draw(r);
  // The cap keeps a box in a corner from spanning nearly the whole window, where left and right
  // would look alike.
  if (placement_ == Placement::BOTTOM_LEFT || placement_ == Placement::BOTTOM_RIGHT)
    box_width_ = std::min(box_width_, 0.62);
  name_plates_ = r.chance(style_.name_plate_chance);
  plate_straddles_ = r.chance(0.5);
  // Has to come last: the box height depends on the dialogue look, the line count and both plate
  // settings drawn above.
  main_box_ = main_box_rect(r);
}

std::shared_ptr<const Font> VisualNovelScene::font_for(const PanelLook& look, Language language,
                                                       double scale) const {
  // Japanese text falls back to the Latin font when the look has no CJK font. The size is rounded
  // down to an even number and is at least 8: 30 at scale 0.9 gives 27, then 26.
  const FontFamily* family =
      language == Language::JAPANESE && look.cjk_font ? look.cjk_font : look.latin_font;
  if (!family) throw std::runtime_error("no font installed for visual_novel text");
  const int px = std::max(8, static_cast<int>(std::lround(look.font_px * scale)) / 2 * 2);
  return load_font(family->path, px);
}

// Takes the taller of the look's two fonts whatever language is shown. The main box is measured
// once for the scene, while each dialogue may pick its language, so the height has to suit both.
int VisualNovelScene::text_height(const PanelLook& look) const {
  int height =
      font_for(look, Language::LATIN)->ascent() + font_for(look, Language::LATIN)->descent();
  if (look.cjk_font) {
    const auto cjk = font_for(look, Language::JAPANESE);
    height = std::max(height, cjk->ascent() + cjk->descent());
  }
  return height;
}

int VisualNovelScene::line_pitch(const PanelLook& look) const {
  return static_cast<int>(std::lround(text_height(look) * look.line_spacing));
}

int VisualNovelScene::plate_height() const {
  const auto font = font_for(dialogue_look_, Language::LATIN, 0.9);
  int height = font->ascent() + font->descent();
  if (dialogue_look_.cjk_font) {
    const auto cjk = font_for(dialogue_look_, Language::JAPANESE, 0.9);
    height = std::max(height, cjk->ascent() + cjk->descent());
  }
  // The padding is a quarter of the font size above and below, at least 3: a font size of 32 adds
  // 16 pixels, a size of 10 adds 6.
  return height + 2 * std::max(3, dialogue_look_.font_px / 4);
}

// n lines take n - 1 pitches and one text height. With padding 12, pitch 40 and text height 30,
// three lines need 24 + 80 + 30 = 134. A plate across the top edge covers part of the box, so half
// its height is added.
int VisualNovelScene::panel_height(const PanelLook& look, int lines, bool plate) const {
  const int top_extra = plate && plate_straddles_ ? plate_height() / 2 : 0;
  return 2 * look.pad_y + top_extra + (lines - 1) * line_pitch(look) + text_height(look);
}

cv::Rect VisualNovelScene::main_box_rect(Random& r) const {
  const int w = std::min(size_.width, static_cast<int>(box_width_ * size_.width));
  const int h = std::min(size_.height, panel_height(dialogue_look_, box_lines_, name_plates_));
  const int margin = static_cast<int>(r.uniform(0.0, 0.04) * size_.height);
  const int room_x = size_.width - w, room_y = size_.height - h;
  const int centred_x = room_x / 2 + static_cast<int>(r.uniform(-0.02, 0.02) * size_.width);
  const int straddle = name_plates_ ? plate_height() + 4 : 0;
  // The starting position is the one for BOTTOM, centred with a shift of up to 2% of the width;
  // the other cases move it. Width and height were cut to the window above, so `room_x` and
  // `room_y` can't be negative and the clamps have a valid range.
  cv::Rect box(std::clamp(centred_x, 0, room_x), room_y - std::min(margin, room_y), w, h);
  switch (placement_) {
    case Placement::BOTTOM:
      break;
    case Placement::TOP:
      // Moves the box down by the plate's height and 4 more, to leave room for a name plate above
      // it.
      box.y = std::min(room_y, margin + straddle);
      break;
    case Placement::MIDDLE:
      // The drawn part of the window height is the box's centre: 0.5 of 720 with a box 200 high
      // gives y = 260.
      box.y = std::clamp(static_cast<int>(r.uniform(0.45, 0.62) * size_.height) - h / 2, 0, room_y);
      break;
    case Placement::BOTTOM_LEFT:
      box.x = std::min(margin, room_x);
      break;
    case Placement::BOTTOM_RIGHT:
      box.x = room_x - std::min(margin, room_x);
      break;
    // For this placement `make_dialogue` draws a new position for the first box of each dialogue.
    case Placement::ANYWHERE:
      box.x = r.integer(0, room_x);
      box.y = r.integer(0, room_y);
      break;
  }
  return box;
}

// Tries to fit one panel into `box` and returns nothing if it can't. `taken` grows only on
// success, so a failed try leaves no trace there; `r` has moved on, though, and the caller's next
// try gets other numbers.
std::optional<VisualNovelScene::Panel> VisualNovelScene::make_panel(
    Random& r, LabelClass label, cv::Rect box, const PanelLook& look, int line_count,
    Language language, bool name_plate, std::vector<cv::Rect>& taken) const {
  const cv::Rect window(0, 0, size_.width, size_.height);
  // The first test fails a box that sticks out of the window, as the intersection is then smaller
  // than the box.
  if ((box & window) != box || overlaps_any(box, taken, 6)) return std::nullopt;
  Panel panel;
  panel.label = label;
  panel.box = box;
  // Keeps a pointer, so the look must outlive the panel. The callers pass the scene's own
  // `dialogue_look_` and `desc_look_`.
  panel.look = &look;
  panel.font = font_for(look, language);
  // The words come from a generator of their own: however many tokens the text takes, `r` moves on
  // by this one draw.
  TextSource source(language, r.next());

  int text_top = box.y + look.pad_y;
  if (name_plate) {
    panel.name_font = font_for(look, language, 0.9);
    const std::u32string name = source.name();
    const int pad_x = std::max(6, look.font_px * 3 / 5);
    const int h = plate_height();
    const int w = text_width(name, *panel.name_font) + 2 * pad_x;
    // Shifts the plate right by up to 6% of the window width, but not past the box's right edge. A
    // plate wider than the box starts at the box's left edge.
    const int x = box.x + std::min(static_cast<int>(r.uniform(0, 0.06) * size_.width),
                                   std::max(0, box.width - w));
    int y;
    // The plate goes above the box if its height and 6 pixels fit there, otherwise below. A plate
    // of height 36 needs `box.y` >= 42; when straddling it then starts 18 pixels above the box.
    if (box.y >= h + 6)
      y = plate_straddles_ ? box.y - h / 2 : box.y - h - r.integer(0, 4);
    else
      y = box.br().y + r.integer(0, 4);
    const cv::Rect plate(x, y, w, h);
    // The panel's own box isn't in `taken` yet. It must not be, or a plate that straddles the box
    // would collide with it each time.
    if ((plate & window) != plate || overlaps_any(plate, taken, 6)) return std::nullopt;
    // Text starts at least 4 pixels under a plate that reaches into the box; a plate below the box
    // leaves the text where it is.
    if (plate.y < box.y) text_top = std::max(text_top, plate.br().y + 4);
    const int name_h = panel.name_font->ascent() + panel.name_font->descent();
    const int baseline = y + (h - name_h) / 2 + panel.name_font->ascent();
    panel.name = place_line(name, *panel.name_font, {x + pad_x, baseline}, 0);
    panel.plate = plate;
  }

  const int text_width_limit = box.width - 2 * look.pad_x;
  if (text_width_limit < look.font_px * 2) return std::nullopt;
  std::vector<std::u32string> texts;
  // Half of the description panels open with a heading, which uses up one of the lines.
  if (label == LABEL_UI_DESC && r.chance(0.5)) {
    texts.push_back(source.heading());
    if (line_count > 1) {
      auto rest = fill_lines(source, *panel.font, text_width_limit, line_count - 1);
      texts.insert(texts.end(), rest.begin(), rest.end());
    }
  } else {
    texts = fill_lines(source, *panel.font, text_width_limit, line_count);
  }
  const int pitch = line_pitch(look);
  const int reach = look.effect_reach();
  // Centres the font's own height in the common text height. With `text_top` 100, text height 40,
  // ascent 28 and descent 8, the baseline is 100 + 2 + 28 = 130.
  int baseline = text_top + (text_height(look) - panel.font->ascent() - panel.font->descent()) / 2 +
                 panel.font->ascent();
  for (const auto& text : texts) {
    // A line that is too wide is left out without moving the baseline, so no gap shows. Once a
    // line would pass the bottom of the box, the rest is dropped. `total_chars` counts placed
    // lines alone, and the typing time follows from it.
    if (text.empty() || text_width(text, *panel.font) > text_width_limit) continue;
    if (baseline + panel.font->descent() > box.br().y) break;
    int x = box.x + look.pad_x;
    if (look.centered) x = box.x + (box.width - text_width(text, *panel.font)) / 2;
    panel.lines.push_back(place_line(text, *panel.font, {x, baseline}, reach));
    panel.total_chars += panel.lines.back().size();
    baseline += pitch;
  }
  if (panel.lines.empty()) return std::nullopt;
  taken.push_back(box);
  if (panel.plate) taken.push_back(*panel.plate);
  return panel;
}

VisualNovelScene::Dialogue VisualNovelScene::make_dialogue(int index, double start,
                                                           uint64_t previous_background) const {
  // Each dialogue has its own generator, derived from the scene seed and its index, so its choices
  // don't depend on how many numbers earlier dialogues used.
  Random r(derive_seed(seed_, static_cast<uint64_t>(index) + 1));
  Dialogue d;
  d.start = start;
  // The first dialogue has no background to keep and always gets a new one.
  d.background_seed = index == 0 || r.chance(style_.background_change)
                          ? derive_seed(~seed_, static_cast<uint64_t>(index))
                          : previous_background;
  // Looked up once per process. Without a CJK font each style falls back to Latin text, "japanese"
  // included.
  static const bool cjk = has_cjk_font();
  Language language = Language::LATIN;
  if (cjk && (style_.language == "japanese" || (style_.language == "mixed" && r.chance(0.5))))
    language = Language::JAPANESE;

  std::vector<cv::Rect> taken;
  const int boxes = r.integer(style_.min_boxes, style_.max_boxes);
  const bool sequential = r.chance(style_.sequential_boxes);
  for (int k = 0; k < boxes; ++k) {
    std::optional<Panel> panel;
    for (int attempt = 0; attempt < PLACEMENT_TRIES && !panel; ++attempt) {
      cv::Rect box = main_box_;
      int capacity = box_lines_;
      if (k == 0 && placement_ == Placement::ANYWHERE) {
        box.x = r.integer(0, size_.width - box.width);
        box.y = r.integer(0, size_.height - box.height);
      } else if (k > 0) {
        // Further boxes ignore the scene's placement: they are smaller, sized for 1 to 3 lines and
        // put anywhere in the window.
        capacity = r.integer(1, 3);
        box.width = std::min(size_.width, static_cast<int>(r.uniform(0.28, 0.5) * size_.width));
        box.height = std::min(size_.height, panel_height(dialogue_look_, capacity, name_plates_));
        box.x = r.integer(0, size_.width - box.width);
        box.y = r.integer(0, size_.height - box.height);
      }
      const int lines = r.integer(1, capacity);
      const bool plate = name_plates_ && r.chance(0.85);
      panel = make_panel(r, LABEL_DIALOGUE, box, dialogue_look_, lines, language, plate, taken);
    }
    if (!panel) continue;
    // Asks whether a panel was placed, not whether `k` is 0: if the first box found no room, the
    // next one that fits opens the dialogue at `start`. In sequence, a box waits for the text of
    // the one placed before it.
    if (d.panels.empty())
      panel->shown_at = start;
    else if (sequential)
      panel->shown_at = d.panels.back().complete_at + r.uniform(0.2, 0.6);
    else
      panel->shown_at = start + r.uniform(0.0, 0.4);
    // Drawn even when `empty_box` replaces it, so that setting doesn't shift the draws that
    // follow.
    const double delay = r.uniform(0.0, 0.25);
    panel->type_start =
        panel->shown_at + (d.panels.empty() && style_.empty_box > 0 ? style_.empty_box : delay);
    panel->speed = speed_;
    // Matches `typed`: 40 characters at 20 a second from 1.5 are complete at 3.5, when `typed`
    // reaches 40.
    panel->complete_at = panel->type_start + panel->total_chars / panel->speed;
    d.panels.push_back(std::move(*panel));
  }
  if (r.chance(style_.ui_desc_chance)) {
    const int count = r.integer(1, std::max(1, style_.max_ui_desc));
    for (int k = 0; k < count; ++k) {
      std::optional<Panel> panel;
      for (int attempt = 0; attempt < PLACEMENT_TRIES && !panel; ++attempt) {
        const int capacity = r.integer(1, 4);
        cv::Rect box;
        box.width = std::min(size_.width, static_cast<int>(r.uniform(0.16, 0.36) * size_.width));
        box.height = std::min(size_.height, panel_height(desc_look_, capacity, false));
        box.x = r.integer(0, size_.width - box.width);
        box.y = r.integer(0, size_.height - box.height);
        panel = make_panel(r, LABEL_UI_DESC, box, desc_look_, capacity, language, false, taken);
      }
      if (!panel) continue;
      panel->shown_at = start + r.uniform(0.0, 0.3);
      panel->type_start = panel->shown_at;
      // Speed 0 marks a text that is there at once, and so complete as the panel appears; the
      // division below is skipped for it.
      panel->speed = r.chance(style_.ui_desc_typed) ? speed_ * 1.5 : 0;
      panel->complete_at = panel->speed > 0 ? panel->type_start + panel->total_chars / panel->speed
                                            : panel->type_start;
      d.panels.push_back(std::move(*panel));
    }
  }
  // `render` stops counting at the first panel not shown yet and treats the panels before it as
  // visible, so they must be in order of `shown_at`. This can't be done earlier, as the loop above
  // needs the last panel placed at the back.
  std::stable_sort(d.panels.begin(), d.panels.end(),
                   [](const Panel& a, const Panel& b) { return a.shown_at < b.shown_at; });
  // The hold begins when the slowest panel is complete, descriptions included. With `complete`
  // 4.0, hold 2.0 and gap 0.5, all panels leave at 6.0 and the next dialogue starts at 6.5.
  d.complete = start;
  for (const auto& panel : d.panels) d.complete = std::max(d.complete, panel.complete_at);
  d.leave = d.complete + hold_;
  d.next = d.leave + gap_;
  for (auto& panel : d.panels) panel.left_at = d.leave;
  return d;
}

// Makes whatever dialogues are missing up to `index`, one after another, since each needs the end
// time and background of the last. Panels are numbered through the whole scene in the same pass,
// so a number never depends on which time was asked for first.
const VisualNovelScene::Dialogue& VisualNovelScene::dialogue(int index) const {
  while (static_cast<int>(dialogues_.size()) <= index) {
    const double start = dialogues_.empty() ? gap_ : dialogues_.back().next;
    const uint64_t background = dialogues_.empty() ? 0 : dialogues_.back().background_seed;
    dialogues_.push_back(make_dialogue(static_cast<int>(dialogues_.size()), start, background));
    for (auto& panel : dialogues_.back().panels) panel.index = panel_count_++;
  }
  return dialogues_[index];
}

// Gives the last dialogue that started at or before `t`, or -1 before the first. With starts at
// 0.5, 6.5 and 12, t = 7 gives 1 and t = 0.2 gives -1. In the gap after a dialogue it still gives
// that dialogue, so callers must compare `t` with `leave` themselves.
int VisualNovelScene::dialogue_index_at(double t) const {
  // Makes sure `back()` in the loop has an element to return.
  dialogue(0);
  while (dialogues_.back().next <= t) dialogue(static_cast<int>(dialogues_.size()));
  const auto after = std::upper_bound(dialogues_.begin(), dialogues_.end(), t,
                                      [](double v, const Dialogue& d) { return v < d.start; });
  return static_cast<int>(after - dialogues_.begin()) - 1;
}

VisualNovelScene::DialogueTimes VisualNovelScene::dialogue_times(int index) const {
  const Dialogue& d = dialogue(index);
  return {d.start, d.complete, d.leave, d.next};
}

cv::Mat VisualNovelScene::background_of(const Dialogue& d) const {
  cv::Mat& background = backgrounds_[d.background_seed];
  if (background.empty()) background = make_background(d.background_seed, size_);
  // A second handle to the same pixels. The trim may erase the very entry that `background` refers
  // to, and the picture has to survive that.
  cv::Mat kept = background;
  trim_cache(backgrounds_, BACKGROUND_CACHE_SIZE);
  return kept;
}

void VisualNovelScene::paint_panels(cv::Mat& image, const Dialogue& d, int shown) const {
  // Paints the first `shown` panels with their plates and full names. The dialogue text isn't
  // painted here because it changes as it types, while this picture can be cached.
  for (int k = 0; k < shown; ++k) {
    const Panel& panel = d.panels[k];
    paint_panel(image, panel.box, *panel.look);
    if (panel.plate) {
      paint_panel(image, *panel.plate, plate_look_);
      for (int c = 0; c < panel.name.size(); ++c)
        paint_glyph(image, *panel.name_font, panel.name.chars[c],
                    {panel.name.x[c], panel.name.pen.y}, plate_look_);
    }
  }
}

cv::Mat VisualNovelScene::base_picture(int index, int shown) const {
  const Dialogue& d = dialogue(index);
  const cv::Mat background = background_of(d);
  // This is the cached background itself, not a copy, so the caller must clone it before drawing;
  // the same holds for the cached picture returned at the end.
  if (shown == 0) return background;
  cv::Mat base = bases_[{index, shown}];
  if (base.empty()) {
    base = background.clone();
    paint_panels(base, d, shown);
    // Stored again because `base` was a copy of the empty entry: giving it new pixels didn't
    // change the one in the map.
    bases_[{index, shown}] = base;
    trim_cache(bases_, BASE_CACHE_SIZE);
  }
  return base;
}

cv::Mat VisualNovelScene::panned_picture(int index, int shown, double t) const {
  const Dialogue& d = dialogue(index);
  const cv::Mat background = background_of(d);
  // Whole pixels, wrapped at the window width: 50 pixels a second for 30 s is 1500, which is 220
  // in a window 1280 wide. Column 220 is then at the left edge and the first 220 columns follow on
  // the right. The panels are painted afterwards and stay in place.
  const int offset =
      static_cast<int>(std::fmod(std::floor(t * style_.background_pan), size_.width));
  cv::Mat out;
  // The clone is needed because the panels are painted into `out`, which would otherwise share the
  // cached background's pixels.
  if (offset == 0)
    out = background.clone();
  else
    cv::hconcat(background.colRange(offset, size_.width), background.colRange(0, offset), out);
  paint_panels(out, d, shown);
  return out;
}

void VisualNovelScene::paint_cursor(cv::Mat& image, double t) const {
  // The cursor shapes below are given in pixels for a window 720 high and scaled from there.
  const double scale = size_.height / 720.0;
  const cv::Rect& box = main_box_;
  cv::Point at(box.x + static_cast<int>(box.width * 0.6),
               box.y + static_cast<int>(box.height * 0.45));
  if (style_.cursor == Cursor::MOVING) {
    // Crosses the box in CURSOR_MOVE seconds of every CURSOR_PERIOD, to and fro, and rests.
    const double period = std::floor(t / CURSOR_PERIOD);
    // `phase` runs from 0 to 1 during the crossing and stays at 1 for the rest. Odd rounds run
    // backwards, so each starts where the last one ended. At t = 4.3 the round is 1 and the phase
    // 0.2, so `across` is 0.8 and the cursor is at 0.74 of the box width.
    const double phase = std::min(1.0, (t - period * CURSOR_PERIOD) / CURSOR_MOVE);
    const double across = static_cast<long long>(period) % 2 == 0 ? phase : 1 - phase;
    at.x = box.x + static_cast<int>(box.width * (0.1 + 0.8 * across));
    at.y = box.y + static_cast<int>(box.height * (0.45 + 0.15 * std::sin(M_PI * phase)));
  }
  const auto point = [&](double x, double y) {
    return cv::Point(at.x + static_cast<int>(std::lround(x * scale)),
                     at.y + static_cast<int>(std::lround(y * scale)));
  };
  if (style_.cursor == Cursor::TEXT) {
    if (std::fmod(t, 2 * CURSOR_BLINK) >= CURSOR_BLINK) return;
    // A wide white stroke goes under a thin black one, so the text cursor stands out on dark and
    // light pictures alike.
    for (const auto& [colour, width] :
         {std::pair{cv::Scalar(255, 255, 255), 3}, {cv::Scalar(0, 0, 0), 1}}) {
      const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
      cv::line(image, point(0, -8), point(0, 8), colour, w);
      cv::line(image, point(-3, -9), point(3, -9), colour, w);
      cv::line(image, point(-3, 9), point(3, 9), colour, w);
    }
    return;
  }
  const cv::Point arrow[] = {point(0, 0),  point(0, 16), point(4, 12), point(7, 18),
                             point(9, 17), point(6, 11), point(11, 11)};
  cv::fillPoly(image, std::vector<std::vector<cv::Point>>{{std::begin(arrow), std::end(arrow)}},
               cv::Scalar(255, 255, 255), cv::LINE_AA);
  cv::polylines(image, std::vector<std::vector<cv::Point>>{{std::begin(arrow), std::end(arrow)}},
                true, cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
}

void VisualNovelScene::paint_click_wait(cv::Mat& image, const Panel& panel, double t) const {
  const PanelLook& look = *panel.look;
  const int side = std::max(6, look.font_px / 2);
  // The swing starts at 0 when the text is complete and reaches a third of the side each way: a
  // font size of 30 gives a side of 15 and 5 pixels up or down.
  const double bob = std::sin(2 * M_PI * (t - panel.complete_at) / CLICK_WAIT_PERIOD);
  const int x = panel.box.br().x - look.pad_x - side;
  const int y =
      panel.box.br().y - look.pad_y - side + static_cast<int>(std::lround(bob * side / 3));
  const cv::Point corners[] = {{x, y}, {x + side, y}, {x + side / 2, y + side}};
  cv::fillConvexPoly(image, corners, 3, cv::Scalar(look.text_color), cv::LINE_AA);
}

// Puts a frame together from the back: background, boxes and plates, typed text, click-wait marks
// and last the game's own cursor. Before the first dialogue it uses that dialogue's background
// with no panels; from `leave` on, the background stays alone until the next dialogue.
cv::Mat VisualNovelScene::render(double t) const {
  const int index = std::max(0, dialogue_index_at(t));
  const Dialogue& d = dialogue(index);
  int shown = 0;
  if (t < d.leave)
    while (shown < static_cast<int>(d.panels.size()) && d.panels[shown].shown_at <= t) ++shown;
  // `base_picture` may return a cached picture, and the text drawn below must not end up in it.
  cv::Mat out = style_.background_pan > 0 ? panned_picture(index, shown, t)
                                          : base_picture(index, shown).clone();
  for (int k = 0; k < shown; ++k) {
    const Panel& panel = d.panels[k];
    // The typed count is used up line by line: 25 characters over lines of 20 and 18 show 20 and
    // then 5.
    int remaining = panel.typed(t);
    for (const auto& line : panel.lines) {
      const int n = std::min(remaining, line.size());
      for (int c = 0; c < n; ++c)
        paint_glyph(out, *panel.font, line.chars[c], {line.x[c], line.pen.y}, *panel.look);
      remaining -= n;
      if (remaining <= 0) break;
    }
    if (style_.click_wait && panel.label == LABEL_DIALOGUE && t >= panel.complete_at)
      paint_click_wait(out, panel, t);
  }
  if (style_.cursor != Cursor::NONE && style_.software_cursor) paint_cursor(out, t);
  return out;
}

void VisualNovelScene::paint_system_cursor(cv::Mat& picture, double t) const {
  // The opposite condition to the one at the end of `render`, so a cursor is drawn by one of the
  // two and not by both.
  if (style_.cursor != Cursor::NONE && !style_.software_cursor) paint_cursor(picture, t);
}

// Follows the same rules as `render`, so the labels match the frame at the same `t`. It returns
// nothing before the first dialogue and from `leave` on.
std::vector<VisibleObject> VisualNovelScene::objects_at(double t) const {
  std::vector<VisibleObject> objects;
  const int index = dialogue_index_at(t);
  if (index < 0) return objects;
  const Dialogue& d = dialogue(index);
  if (t >= d.leave) return objects;
  for (const auto& panel : d.panels) {
    if (panel.shown_at > t) continue;
    // The labelled box is the smallest rectangle around the panel and its name plate.
    objects.push_back({panel.label, panel.plate ? panel.box | *panel.plate : panel.box});
    int remaining = panel.typed(t);
    for (const auto& line : panel.lines) {
      const int n = std::min(remaining, line.size());
      // A line without a visible character gets no label; `LaidLine::rect` also needs a count of
      // at least 1.
      if (n <= 0) break;
      objects.push_back({LABEL_LINE, line.rect(n)});
      remaining -= n;
    }
  }
  return objects;
}

// Lists the panels that appeared before `t`, including those that have left. The times are the
// planned ones and may lie after `t`, and each line has its full width even if it is still typing.
// Unlike in `objects_at`, the box leaves out the plate, whose name is listed separately.
std::vector<PanelTruth> VisualNovelScene::panels_until(double t) const {
  std::vector<PanelTruth> truths;
  const int last = dialogue_index_at(t);
  for (int i = 0; i <= last; ++i) {
    for (const auto& panel : dialogue(i).panels) {
      // A panel that appears exactly at `t` isn't included, though `objects_at` already reports
      // it.
      if (panel.shown_at >= t) continue;
      PanelTruth truth;
      truth.index = panel.index;
      truth.class_name = panel.label == LABEL_DIALOGUE ? "dialogue" : "ui-desc";
      truth.shown_at = panel.shown_at;
      truth.complete_at = panel.complete_at;
      truth.left_at = panel.left_at;
      truth.box = panel.box;
      for (const auto& line : panel.lines) truth.lines.emplace_back(line.rect(line.size()));
      if (panel.plate) truth.names.emplace_back(panel.name.rect(panel.name.size()));
      truths.push_back(std::move(truth));
    }
  }
  return truths;
}

std::unique_ptr<WindowContent> make_visual_novel(const boost::json::object& description,
                                                 cv::Size size) {
  const auto* seed = description.if_contains("seed");
  if (!seed || !(seed->is_int64() || seed->is_uint64()))
    throw std::invalid_argument("visual_novel needs an integer \"seed\"");
  // A negative seed is valid and wraps modulo 2^64, so -1 becomes 18446744073709551615.
  const uint64_t value =
      seed->is_uint64() ? seed->as_uint64() : static_cast<uint64_t>(seed->as_int64());
  return std::make_unique<VisualNovelScene>(value, style_from_description(description), size);
}

}  // namespace obs_sim
