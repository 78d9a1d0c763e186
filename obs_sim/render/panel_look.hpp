#pragma once

#include <opencv2/core.hpp>

#include "font.hpp"
#include "font_catalog.hpp"
#include "random.hpp"
#include "style.hpp"

namespace obs_sim {

/// How one kind of panel of a scene looks: fill, frame and text.
struct PanelLook {
  cv::Vec3b fill;
  cv::Vec3b fill_end;  ///< the gradient's other end
  bool gradient = false;
  bool vertical_gradient = true;
  bool texture = false;  ///< fine grain over the fill
  double alpha = 0.8;    ///< opacity of the fill
  FrameKind frame = FrameKind::NONE;
  cv::Vec3b frame_color;
  int frame_width = 2;
  int frame_inset = 6;  ///< for inset and double frames: distance of the inner line
  int corner_radius = 0;
  cv::Vec3b text_color;
  TextEffect effect = TextEffect::NONE;
  cv::Vec3b effect_color;
  const FontFamily* latin_font = nullptr;
  const FontFamily* cjk_font = nullptr;  ///< nullptr when no CJK font is installed
  int font_px = 24;
  double line_spacing = 1.2;
  int pad_x = 16;
  int pad_y = 12;
  bool centered = false;  ///< lines centred in the panel rather than starting at its left

  /// How far a drawn glyph's shadow or outline reaches beyond its ink.
  int effect_reach() const;
};

/// A look drawn from `style` for a window of `window` size; `font_scale` shrinks the text (for
/// description panels).
PanelLook make_panel_look(const SceneStyle& style, Random& random, cv::Size window,
                          double font_scale);

/// Draws the panel body (fill, rounded corners, frame) into `box` of `image`, blended by the
/// look's opacity; nothing outside `box` changes.
void paint_panel(cv::Mat& image, cv::Rect box, const PanelLook& look);

/// Draws character `c` of a panel's text with the look's colour and effect.
void paint_glyph(cv::Mat& image, const Font& font, char32_t c, cv::Point pen,
                 const PanelLook& look);

}  // namespace obs_sim
