#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <vector>

#include "random.hpp"

namespace obs_sim {

/// A closed range that a scene draws one value from.
struct Range {
  double lo = 0;
  double hi = 0;
  double draw(Random& random) const { return hi > lo ? random.uniform(lo, hi) : lo; }
};

enum class Placement { BOTTOM, TOP, MIDDLE, BOTTOM_LEFT, BOTTOM_RIGHT, ANYWHERE };
enum class FrameKind { NONE, LINE, DOUBLE_LINE, INSET, ACCENT_BAR, GLOW };
enum class Palette { DARK, LIGHT, VIVID, ANY };
enum class TextEffect { NONE, SHADOW, OUTLINE };
/// A mouse cursor over the scene: none, an arrow that crosses the main box now and then and rests
/// in between, an arrow at rest on it, or a text cursor (I-beam) at rest on it, blinking. The
/// system draws it, so a capture shows it only when its cursor setting asks for it; a game that
/// draws its own cursor (`SceneStyle::software_cursor`) has it in its picture whatever the
/// capture's settings.
enum class Cursor { NONE, MOVING, RESTING, TEXT };

/// Everything a named style fixes about a visual-novel scene: ranges that each scene draws its
/// look and timing from.
struct SceneStyle {
  std::string name;
  bool heldout = false;  ///< never used for training frames unless asked for by name

  Range typing_speed{18, 45};  ///< characters per second
  Range hold{1.2, 3.0};        ///< seconds a complete dialogue stays
  Range gap{0.2, 0.8};         ///< seconds between dialogues
  int min_boxes = 1;           ///< dialogue boxes shown together
  int max_boxes = 1;
  double sequential_boxes = 0.5;  ///< chance that a further box waits for the one before
  double ui_desc_chance = 0.25;   ///< chance that a dialogue comes with description panels
  int max_ui_desc = 2;
  double ui_desc_typed = 0.3;      ///< chance that description text types out too
  std::string language = "latin";  ///< "latin", "japanese" or "mixed"
  std::vector<std::string> fonts;  ///< font family names to choose from; empty: any

  std::vector<Placement> placements{Placement::BOTTOM};
  Range box_width{0.75, 0.95};    ///< of the window width
  Range box_lines{2, 4};          ///< lines a dialogue box has room for
  Range font_size{0.032, 0.048};  ///< pixel size as part of the window height
  Range line_spacing{1.05, 1.5};  ///< line pitch as part of the font's height
  Range alpha{0.55, 0.85};
  std::vector<Palette> palettes{Palette::DARK};
  double gradient_chance = 0.3;
  double texture_chance = 0.15;
  std::vector<FrameKind> frames{FrameKind::NONE, FrameKind::LINE};
  Range frame_width{1, 3};
  Range corner_radius{0, 0.02};  ///< of the window height
  double name_plate_chance = 0.7;
  double centered_chance = 0;  ///< chance that text lines are centred
  std::vector<TextEffect> effects{TextEffect::NONE, TextEffect::SHADOW};
  double background_change = 0.35;  ///< chance that a dialogue brings a new background
  double empty_box = 0;             ///< seconds a dialogue's first box stays empty before it types
  bool click_wait = false;          ///< an animated indicator in the box once its text is complete
  double background_pan = 0;        ///< window pixels a second the background slides to the left
  Cursor cursor = Cursor::NONE;
  bool software_cursor = false;  ///< the game draws `cursor` itself, into its own picture
};

/// Every named style, training styles first.
const std::vector<SceneStyle>& scene_styles();
/// The style named `name`; throws std::invalid_argument for an unknown name.
const SceneStyle& find_scene_style(const std::string& name);

/// The names of the training styles, or with `heldout` of the held-out ones.
std::vector<std::string> style_names(bool heldout);

/// The named style of a scene description ("style", default "classic") with the description's
/// own settings applied: "typing_speed" (chars/s), "hold" and "gap" (s), "dialogue_boxes"
/// (1..4), "ui_desc" and "name_plates" (true/false), "language" ("latin", "japanese",
/// "mixed"), "font" (a family name), "empty_box" (s), "click_wait" (true/false),
/// "background_pan" (pixels a second), "cursor" ("none", "moving", "resting", "text") and
/// "software_cursor" (true/false). Throws std::invalid_argument for a setting it can't use.
SceneStyle style_from_description(const boost::json::object& description);

}  // namespace obs_sim
