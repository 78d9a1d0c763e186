#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "font.hpp"
#include "panel_look.hpp"
#include "style.hpp"
#include "text_layout.hpp"
#include "window_content.hpp"

namespace obs_sim {

/// Class numbers of the detection labels, in the model's order.
enum LabelClass { LABEL_DIALOGUE = 0, LABEL_UI_DESC = 1, LABEL_LINE = 2 };

/// One object that a frame shows, in window pixels.
struct VisibleObject {
  LabelClass label;
  cv::Rect rect;
};

/// A visual-novel scene: dialogues one after another, each shown in one or more dialogue boxes
/// (with name plates) and sometimes with description panels, their text typing out character
/// by character over a background (perhaps sliding), a dialogue's first box perhaps held empty
/// before it types, a click-wait indicator once its text is complete and a mouse cursor. Everything
/// follows from the seed and the style. Not safe for use from several threads at once (it fills
/// caches while rendering).
class VisualNovelScene final : public WindowContent {
 public:
  VisualNovelScene(uint64_t seed, SceneStyle style, cv::Size size);

  cv::Size size() const override { return size_; }
  cv::Mat render(double t) const override;
  void paint_system_cursor(cv::Mat& picture, double t) const override;
  std::vector<PanelTruth> panels_until(double t) const override;

  /// The panels and the text lines (as far as typed) that the picture at `t` shows; a dialogue
  /// box takes in its name plate (a report of the box must show the speaker's name whole), whose
  /// name is no line.
  std::vector<VisibleObject> objects_at(double t) const;

  /// The moments of the `index`th dialogue: it appears, its last panel completes, its panels
  /// leave, the next dialogue appears.
  struct DialogueTimes {
    double start, complete, leave, next;
  };
  DialogueTimes dialogue_times(int index) const;

 private:
  struct Panel {
    int index = 0;
    LabelClass label = LABEL_DIALOGUE;
    cv::Rect box;
    const PanelLook* look = nullptr;
    std::shared_ptr<const Font> font;
    std::vector<LaidLine> lines;
    int total_chars = 0;
    double shown_at = 0, type_start = 0, speed = 0, complete_at = 0, left_at = 0;
    std::optional<cv::Rect> plate;
    std::shared_ptr<const Font> name_font;
    LaidLine name;

    /// Characters drawn at `t`.
    int typed(double t) const;
  };
  struct Dialogue {
    double start = 0, complete = 0, leave = 0, next = 0;
    uint64_t background_seed = 0;
    std::vector<Panel> panels;  ///< in the order shown
  };

  const Dialogue& dialogue(int index) const;
  /// The dialogue on screen or awaited at `t` (the last one that started by then).
  int dialogue_index_at(double t) const;
  Dialogue make_dialogue(int index, double start, uint64_t previous_background) const;
  std::optional<Panel> make_panel(Random& random, LabelClass label, cv::Rect box,
                                  const PanelLook& look, int line_count, Language language,
                                  bool name_plate, std::vector<cv::Rect>& taken) const;
  cv::Rect main_box_rect(Random& random) const;
  /// The click-wait indicator of a complete dialogue box: a triangle bobbing in its bottom right
  /// corner.
  void paint_click_wait(cv::Mat& image, const Panel& panel, double t) const;
  /// The mouse cursor at `t`, over the main box.
  void paint_cursor(cv::Mat& image, double t) const;
  /// Background and the first `shown_panels` panels of a dialogue, without their text.
  cv::Mat base_picture(int dialogue_index, int shown_panels) const;
  /// The same over the background slid by `background_pan` at `t` (wrapping round).
  cv::Mat panned_picture(int dialogue_index, int shown_panels, double t) const;
  cv::Mat background_of(const Dialogue& d) const;
  void paint_panels(cv::Mat& image, const Dialogue& d, int shown_panels) const;
  std::shared_ptr<const Font> font_for(const PanelLook& look, Language language,
                                       double scale = 1.0) const;
  int text_height(const PanelLook& look) const;
  int line_pitch(const PanelLook& look) const;
  int plate_height() const;
  int panel_height(const PanelLook& look, int lines, bool plate) const;

  uint64_t seed_;
  SceneStyle style_;
  cv::Size size_;
  PanelLook dialogue_look_, desc_look_, plate_look_;
  Placement placement_;
  double speed_, hold_, gap_;
  int box_lines_;
  double box_width_;
  bool name_plates_;
  bool plate_straddles_;
  cv::Rect main_box_;
  mutable std::vector<Dialogue> dialogues_;
  mutable int panel_count_ = 0;
  mutable std::map<uint64_t, cv::Mat> backgrounds_;
  mutable std::map<std::pair<int, int>, cv::Mat> bases_;
};

/// The visual-novel scene a {"kind": "visual_novel", "seed": N, ...} description asks for.
std::unique_ptr<WindowContent> make_visual_novel(const boost::json::object& description,
                                                 cv::Size size);

}  // namespace obs_sim
