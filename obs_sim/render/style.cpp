/*
 * Holds the table of named scene styles and turns a scene description into one finished style. The
 * table is built once, on the first call of `scene_styles`, and the lookups by name and by
 * held-out flag read that shared copy. `style_from_description` copies an entry and then
 * overwrites single fields from the description's keys, so the table itself stays unchanged. A
 * setting that is unknown, of the wrong type or out of range throws instead of being ignored.
 */
#include "style.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <stdexcept>

#include "font_catalog.hpp"

namespace obs_sim {

namespace {

// Each style starts from the member defaults of `SceneStyle` and sets just what differs, so
// changing a default there changes each style that doesn't override it. An empty `fonts` list, as
// in "varied", leaves the choice open. Held-out styles go at the end, since callers are promised
// the training styles first.
std::vector<SceneStyle> make_styles() {
  using enum Placement;
  using enum FrameKind;
  std::vector<SceneStyle> styles;

  SceneStyle classic;
  classic.name = "classic";
  classic.fonts = {"sans", "sans-bold", "serif", "cjk-sans"};
  classic.frames = {LINE, DOUBLE_LINE, INSET};
  classic.corner_radius = {0, 0.015};
  styles.push_back(classic);

  SceneStyle modern;
  modern.name = "modern";
  modern.fonts = {"sans", "sans-condensed", "sans-light", "cjk-sans", "cjk-sans-bold"};
  modern.palettes = {Palette::DARK, Palette::VIVID, Palette::LIGHT};
  modern.alpha = {0.6, 0.9};
  modern.gradient_chance = 0.7;
  // A bare NONE is `FrameKind::NONE`: of the enums with that name, `FrameKind` is the one imported
  // above. `TextEffect::NONE` has to stay qualified, or the two would clash.
  modern.frames = {NONE, ACCENT_BAR, LINE};
  modern.corner_radius = {0.015, 0.04};
  modern.effects = {TextEffect::NONE};
  // BOTTOM is listed twice on purpose of weight: two of the four entries to pick from are BOTTOM.
  modern.placements = {BOTTOM, BOTTOM, BOTTOM_LEFT, BOTTOM_RIGHT};
  modern.box_width = {0.6, 0.9};
  styles.push_back(modern);

  SceneStyle paper;
  paper.name = "paper";
  paper.fonts = {"serif", "serif-italic", "serif-condensed", "cjk-serif"};
  paper.palettes = {Palette::LIGHT};
  paper.alpha = {0.85, 0.97};
  paper.texture_chance = 0.6;
  paper.frames = {DOUBLE_LINE, INSET, LINE};
  paper.frame_width = {1, 2};
  paper.effects = {TextEffect::NONE};
  paper.placements = {BOTTOM, MIDDLE, TOP};
  styles.push_back(paper);

  SceneStyle retro;
  retro.name = "retro";
  retro.fonts = {"mono", "mono-bold", "cjk-sans-bold"};
  retro.palettes = {Palette::DARK, Palette::VIVID};
  retro.alpha = {0.9, 1.0};
  retro.gradient_chance = 0.2;
  retro.frames = {DOUBLE_LINE, LINE};
  retro.frame_width = {2, 5};
  retro.corner_radius = {0, 0.006};
  retro.name_plate_chance = 0.3;
  retro.effects = {TextEffect::NONE};
  retro.typing_speed = {12, 30};
  retro.placements = {BOTTOM, TOP};
  retro.box_lines = {2, 3};
  styles.push_back(retro);

  SceneStyle cinematic;
  cinematic.name = "cinematic";
  cinematic.fonts = {"sans", "serif", "sans-light", "cjk-sans", "cjk-serif"};
  cinematic.alpha = {0.25, 0.5};
  cinematic.frames = {NONE};
  // With both ends equal `Range::draw` returns the low end and doesn't ask the generator for a
  // number.
  cinematic.corner_radius = {0, 0};
  cinematic.box_width = {0.95, 1.0};
  cinematic.box_lines = {1, 3};
  cinematic.name_plate_chance = 0.4;
  cinematic.centered_chance = 0.6;
  cinematic.effects = {TextEffect::SHADOW, TextEffect::OUTLINE};
  styles.push_back(cinematic);

  SceneStyle chat;
  chat.name = "chat";
  chat.fonts = {"sans", "sans-bold", "sans-oblique", "cjk-sans"};
  chat.palettes = {Palette::LIGHT, Palette::VIVID, Palette::DARK};
  chat.min_boxes = 1;
  chat.max_boxes = 3;
  chat.placements = {ANYWHERE};
  chat.box_width = {0.3, 0.5};
  chat.box_lines = {1, 3};
  chat.corner_radius = {0.01, 0.035};
  chat.frames = {NONE, LINE};
  chat.alpha = {0.75, 0.95};
  chat.ui_desc_chance = 0.4;
  styles.push_back(chat);

  SceneStyle varied;
  varied.name = "varied";
  varied.typing_speed = {10, 70};
  varied.hold = {0.8, 4.0};
  varied.gap = {0.1, 1.2};
  varied.max_boxes = 2;
  varied.ui_desc_chance = 0.5;
  varied.language = "mixed";
  varied.placements = {BOTTOM, TOP, MIDDLE, BOTTOM_LEFT, BOTTOM_RIGHT, ANYWHERE};
  varied.box_width = {0.4, 0.98};
  varied.box_lines = {1, 5};
  varied.font_size = {0.025, 0.06};
  varied.alpha = {0.3, 1.0};
  varied.palettes = {Palette::ANY};
  varied.gradient_chance = 0.5;
  varied.texture_chance = 0.3;
  varied.frames = {NONE, LINE, DOUBLE_LINE, INSET, ACCENT_BAR, GLOW};
  varied.frame_width = {1, 5};
  varied.corner_radius = {0, 0.04};
  varied.name_plate_chance = 0.5;
  varied.centered_chance = 0.15;
  varied.effects = {TextEffect::NONE, TextEffect::SHADOW, TextEffect::OUTLINE};
  varied.background_change = 0.6;
  styles.push_back(varied);

  SceneStyle neon;
  neon.name = "neon";
  neon.heldout = true;
  neon.fonts = {"mono-bold", "sans-condensed", "cjk-sans-bold"};
  neon.language = "mixed";
  neon.palettes = {Palette::DARK};
  neon.alpha = {0.65, 0.9};
  neon.frames = {GLOW};
  neon.frame_width = {2, 4};
  neon.corner_radius = {0.005, 0.03};
  neon.placements = {MIDDLE, BOTTOM, TOP};
  neon.box_width = {0.55, 0.8};
  neon.ui_desc_chance = 0.4;
  neon.effects = {TextEffect::OUTLINE, TextEffect::NONE};
  styles.push_back(neon);

  return styles;
}

// Returns a range of one value, so that `Range::draw` gives exactly `v`: a "hold" of 2 becomes {2,
// 2}. Such a range takes nothing from the generator, so the draws that follow it differ from those
// of the same seed with an open range. The test is written as a negated "inside", which also
// refuses NaN.
Range number_setting(const boost::json::value& value, const char* key, double lo, double hi) {
  if (!value.is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  const double v = value.to_number<double>();
  if (!(v >= lo && v <= hi)) throw std::invalid_argument(std::string(key) + " is out of range");
  return {v, v};
}

}  // namespace

const std::vector<SceneStyle>& scene_styles() {
  // Built on the first call and kept until the program ends, so references into it, such as those
  // from `find_scene_style`, stay valid.
  static const std::vector<SceneStyle> styles = make_styles();
  return styles;
}

const SceneStyle& find_scene_style(const std::string& name) {
  for (const auto& style : scene_styles())
    if (style.name == name) return style;
  throw std::invalid_argument("unknown visual_novel style " + name);
}

std::vector<std::string> style_names(bool heldout) {
  std::vector<std::string> names;
  for (const auto& style : scene_styles())
    if (style.heldout == heldout) names.push_back(style.name);
  return names;
}

SceneStyle style_from_description(const boost::json::object& description) {
  // The base style is settled before the loop, so the place of "style" among the keys doesn't
  // matter: it can't overwrite a setting that was applied earlier.
  SceneStyle style = find_scene_style("classic");
  if (const auto* name = description.if_contains("style")) {
    if (!name->is_string()) throw std::invalid_argument("style must be a name");
    style = find_scene_style(std::string(name->as_string()));
  }
  for (const auto& [key, value] : description) {
    // "kind" and "seed" are known keys but hold nothing for the style; without this line they
    // would end in the error for unknown settings.
    if (key == "kind" || key == "seed" || key == "style") continue;
    if (key == "typing_speed") {
      // The lower limit of 1 also keeps the speed usable as a divisor when the scene works out
      // when a text is complete.
      style.typing_speed = number_setting(value, "typing_speed", 1, 1000);
    } else if (key == "hold") {
      style.hold = number_setting(value, "hold", 0, 3600);
    } else if (key == "gap") {
      style.gap = number_setting(value, "gap", 0, 3600);
    } else if (key == "dialogue_boxes") {
      // Needs a JSON integer: 2 is accepted, 2.0 is a double and is refused.
      if (!value.is_int64() || value.as_int64() < 1 || value.as_int64() > 4)
        throw std::invalid_argument("dialogue_boxes must be 1..4");
      style.min_boxes = style.max_boxes = static_cast<int>(value.as_int64());
      // A style that knows no place but BOTTOM gets more places once several boxes are asked for.
      // "classic" with 2 boxes may then use BOTTOM, TOP or ANYWHERE; with 1 box it keeps BOTTOM,
      // and "retro" keeps its own BOTTOM and TOP in either case.
      if (style.max_boxes > 1 && style.placements.size() == 1 &&
          style.placements[0] == Placement::BOTTOM)
        style.placements = {Placement::BOTTOM, Placement::TOP, Placement::ANYWHERE};
    } else if (key == "ui_desc") {
      if (!value.is_bool()) throw std::invalid_argument("ui_desc must be true or false");
      // A chance of 1 or 0 turns the style's random choice into a fixed yes or no.
      style.ui_desc_chance = value.as_bool() ? 1.0 : 0.0;
    } else if (key == "name_plates") {
      if (!value.is_bool()) throw std::invalid_argument("name_plates must be true or false");
      style.name_plate_chance = value.as_bool() ? 1.0 : 0.0;
    } else if (key == "language") {
      if (!value.is_string() || (value != "latin" && value != "japanese" && value != "mixed"))
        throw std::invalid_argument("language must be \"latin\", \"japanese\" or \"mixed\"");
      style.language = std::string(value.as_string());
    } else if (key == "empty_box") {
      // The field is a plain number, not a range, so one end of the {v, v} pair is taken.
      style.empty_box = number_setting(value, "empty_box", 0, 3600).lo;
    } else if (key == "click_wait") {
      if (!value.is_bool()) throw std::invalid_argument("click_wait must be true or false");
      style.click_wait = value.as_bool();
    } else if (key == "background_pan") {
      style.background_pan = number_setting(value, "background_pan", 0, 10000).lo;
    } else if (key == "cursor") {
      static const std::pair<const char*, Cursor> cursors[] = {{"none", Cursor::NONE},
                                                               {"moving", Cursor::MOVING},
                                                               {"resting", Cursor::RESTING},
                                                               {"text", Cursor::TEXT}};
      const auto* found = std::find_if(std::begin(cursors), std::end(cursors), [&](const auto& c) {
        // The type is tested first, as `as_string` may not be used on another kind of value; a
        // number thus finds no match and gets the error below.
        return value.is_string() && value.as_string() == c.first;
      });
      if (found == std::end(cursors))
        throw std::invalid_argument("cursor must be \"none\", \"moving\", \"resting\" or \"text\"");
      style.cursor = found->second;
    } else if (key == "software_cursor") {
      if (!value.is_bool()) throw std::invalid_argument("software_cursor must be true or false");
      style.software_cursor = value.as_bool();
    } else if (key == "font") {
      // Checked here, so an unknown family fails while the description is read and not later when
      // text is drawn. The name then replaces the style's whole list.
      if (!value.is_string() || !find_font_family(std::string(value.as_string())))
        throw std::invalid_argument("font must name an installed font family");
      style.fonts = {std::string(value.as_string())};
    } else {
      throw std::invalid_argument("unknown visual_novel setting " + std::string(key));
    }
  }
  return style;
}

}  // namespace obs_sim
