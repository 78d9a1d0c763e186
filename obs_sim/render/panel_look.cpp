/*
 * Draws random panel looks from a style and paints panels and their text into BGR images.
 * make_panel_look settles the random choices once; paint_panel and paint_glyph take no Random and
 * only read the finished PanelLook, so one look can serve frame after frame. paint_panel builds a
 * fill, a shape mask and a frame mask of the box's size and blends them into the image in place.
 * Text comes after the body, because painting the panel again would cover glyphs already there.
 */
#include "panel_look.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace obs_sim {

namespace {

// Takes h, s and v as fractions of 1. OpenCV's 8-bit HSV stores hue in half degrees, so h is
// scaled by 180 and not 255: h = 0.5 gives 90, which is cyan.
cv::Vec3b hsv_color(double h, double s, double v) {
  cv::Mat hsv(1, 1, CV_8UC3,
              cv::Scalar(h * 180, std::clamp(s, 0.0, 1.0) * 255, std::clamp(v, 0.0, 1.0) * 255));
  cv::Mat bgr;
  cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
  return bgr.at<cv::Vec3b>(0, 0);
}

cv::Vec3b palette_color(Palette palette, Random& r) {
  switch (palette) {
    case Palette::DARK:
      return hsv_color(r.uniform(), r.uniform(0, 0.6), r.uniform(0.02, 0.3));
    case Palette::LIGHT:
      return hsv_color(r.uniform(), r.uniform(0, 0.25), r.uniform(0.82, 1.0));
    case Palette::VIVID:
      return hsv_color(r.uniform(), r.uniform(0.45, 0.9), r.uniform(0.35, 0.85));
    case Palette::ANY:
      break;
  }
  return hsv_color(r.uniform(), r.uniform(), r.uniform());
}

// The weights follow BGR order, blue first. Callers split dark from light at 128: pure green gives
// about 150 and counts as light.
double luminance(const cv::Vec3b& c) {
  return 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2];
}

// Each channel stops at 0 or 255 instead of wrapping: 230 shifted by 60 gives 255.
cv::Vec3b shifted(const cv::Vec3b& c, int by) {
  return {cv::saturate_cast<uchar>(c[0] + by), cv::saturate_cast<uchar>(c[1] + by),
          cv::saturate_cast<uchar>(c[2] + by)};
}

// Prefers the installed families in `names`, with Japanese glyphs if `cjk` is set; when none fits,
// it draws from all installed families that meet the same condition. A name listed twice has twice
// the chance. The empty case must not reach Random::pick, which would take a remainder by zero.
const FontFamily* pick_family(const std::vector<std::string>& names, bool cjk, Random& r) {
  std::vector<const FontFamily*> candidates;
  for (const auto& name : names)
    if (const auto* family = find_font_family(name); family && (!cjk || family->cjk))
      candidates.push_back(family);
  if (candidates.empty())
    for (const auto& family : installed_font_families())
      if (!cjk || family.cjk) candidates.push_back(&family);
  return candidates.empty() ? nullptr : r.pick(candidates);
}

/// The outline of `rect` with rounded corners of `radius`, as a polygon.
std::vector<cv::Point> rounded_path(cv::Rect rect, int radius) {
  // Callers may pass a radius that is negative or too large: in a rectangle of 100 by 40 pixels,
  // 30 becomes 20 and -3 becomes 0.
  radius = std::clamp(radius, 0, std::min(rect.width, rect.height) / 2);
  if (radius <= 1)
    return {rect.tl(),
            {rect.br().x - 1, rect.y},
            rect.br() - cv::Point(1, 1),
            {rect.x, rect.br().y - 1}};
  const int l = rect.x + radius, t = rect.y + radius;
  const int r = rect.br().x - 1 - radius, b = rect.br().y - 1 - radius;
  std::vector<cv::Point> path, arc;
  // Angles run clockwise on screen because y points down, so 270 to 360 degrees is the top right
  // arc. Taking the corners in this order joins the arcs into one outline that does not cross
  // itself.
  const std::pair<cv::Point, int> corners[] = {
      {{r, t}, 270}, {{r, b}, 0}, {{l, b}, 90}, {{l, t}, 180}};
  for (const auto& [centre, start] : corners) {
    cv::ellipse2Poly(centre, {radius, radius}, 0, start, start + 90, 10, arc);
    path.insert(path.end(), arc.begin(), arc.end());
  }
  return path;
}

// polylines centres its line on the path, so the path moves in by half the width and the radius
// shrinks by as much. A rectangle too small for the line gets none.
void stroke(cv::Mat& mask, cv::Rect rect, int radius, int width) {
  const int half = width / 2;
  const cv::Rect inner(rect.x + half, rect.y + half, rect.width - 2 * half - 1 + (width % 2 == 0),
                       rect.height - 2 * half - 1 + (width % 2 == 0));
  if (inner.width <= 2 || inner.height <= 2) return;
  cv::polylines(mask, std::vector<std::vector<cv::Point>>{rounded_path(inner, radius - half)}, true,
                cv::Scalar(255), width, cv::LINE_AA);
}

}  // namespace

int PanelLook::effect_reach() const {
  const int reach = font_px >= 26 ? 2 : 1;
  return effect == TextEffect::NONE ? 0 : reach;
}

// Values drawn early feed later ones: the fill decides the text colour, and the frame width
// decides the inset and through it the padding. Each draw advances `r`, so adding, removing or
// moving one changes what the same seed gives for the rest.
PanelLook make_panel_look(const SceneStyle& style, Random& r, cv::Size window, double font_scale) {
  PanelLook look;
  const Palette palette = r.pick(style.palettes);
  look.fill = palette_color(palette, r);
  look.gradient = r.chance(style.gradient_chance);
  look.vertical_gradient = r.chance(0.7);
  look.fill_end =
      r.chance(0.5) ? shifted(look.fill, r.integer(-60, 60)) : palette_color(palette, r);
  look.texture = r.chance(style.texture_chance);
  look.alpha = style.alpha.draw(r);
  look.frame = r.pick(style.frames);
  look.frame_width = static_cast<int>(std::lround(style.frame_width.draw(r)));
  // Starts 2 pixels beyond the frame's width to keep the inner line apart from the outer one:
  // width 4 gives an inset of 6 to 13.
  look.frame_inset = r.integer(look.frame_width + 2, look.frame_width + 9);
  look.corner_radius = static_cast<int>(style.corner_radius.draw(r) * window.height);
  const double fill_light = luminance(look.fill);
  if (look.frame == FrameKind::GLOW)
    look.frame_color = hsv_color(r.uniform(), r.uniform(0.6, 1.0), 1.0);
  else if (r.chance(0.4))
    look.frame_color = hsv_color(r.uniform(), r.uniform(0.3, 0.8), r.uniform(0.5, 1.0));
  else
    look.frame_color = fill_light < 128 ? shifted(look.fill, r.integer(90, 200))
                                        : shifted(look.fill, -r.integer(70, 160));
  // Text contrasts with the fill; a see-through panel over a busy picture relies on its effect.
  look.text_color = fill_light < 128 ? hsv_color(r.uniform(), r.uniform(0, 0.3), r.uniform(0.9, 1))
                                     : hsv_color(r.uniform(), r.uniform(0, 0.6), r.uniform(0, 0.3));
  look.effect = r.pick(style.effects);
  look.effect_color = fill_light < 128 ? cv::Vec3b(0, 0, 0) : cv::Vec3b(255, 255, 255);
  if (luminance(look.text_color) < 128)
    look.effect_color = cv::Vec3b(240, 240, 240);
  else
    look.effect_color = cv::Vec3b(10, 10, 10);
  // Passing false sets no condition, so a CJK family in the style's list can become the Latin font
  // too.
  look.latin_font = pick_family(style.fonts, false, r);
  look.cjk_font = pick_family(style.fonts, true, r);
  if (look.cjk_font && !look.cjk_font->cjk) look.cjk_font = nullptr;
  const double px = style.font_size.draw(r) * window.height * font_scale;
  // Rounds down to an even size of at least 10: 0.04 of a 1080 pixel window is 43.2, which gives
  // 42.
  look.font_px = std::max(10, static_cast<int>(px) / 2 * 2);
  look.line_spacing = style.line_spacing.draw(r);
  look.pad_x = look.frame_inset + static_cast<int>(look.font_px * r.uniform(0.4, 1.2));
  look.pad_y = look.frame_inset + static_cast<int>(look.font_px * r.uniform(0.2, 0.8));
  look.centered = r.chance(style.centered_chance);
  return look;
}

void paint_panel(cv::Mat& image, cv::Rect box, const PanelLook& look) {
  // Clipping comes first, so the corners and frame of a panel that overhangs the image follow its
  // visible part.
  box &= cv::Rect(0, 0, image.cols, image.rows);
  if (box.width < 4 || box.height < 4) return;
  const cv::Rect local(0, 0, box.width, box.height);

  cv::Mat fill(box.size(), CV_8UC3, cv::Scalar(look.fill[0], look.fill[1], look.fill[2]));
  if (look.gradient) {
    const int steps = look.vertical_gradient ? box.height : box.width;
    for (int i = 0; i < steps; ++i) {
      const double s = steps > 1 ? static_cast<double>(i) / (steps - 1) : 0;
      cv::Scalar c;
      for (int ch = 0; ch < 3; ++ch)
        c[ch] = look.fill[ch] + (look.fill_end[ch] - look.fill[ch]) * s;
      if (look.vertical_gradient)
        fill.row(i).setTo(c);
      else
        fill.col(i).setTo(c);
    }
  }
  if (look.texture) {
    cv::Mat grain(box.size(), CV_16SC3);
    // Seeding from the position gives a panel the same grain each time it is painted there, so it
    // does not flicker between frames. The grain is signed, to darken as well as lighten.
    cv::RNG(static_cast<uint64>(box.x) * 7919 + box.y).fill(grain, cv::RNG::NORMAL, 0, 6);
    cv::add(fill, grain, fill, cv::noArray(), CV_8UC3);
  }

  cv::Mat shape(box.size(), CV_8UC1, cv::Scalar(0));
  cv::fillPoly(shape, std::vector<std::vector<cv::Point>>{rounded_path(local, look.corner_radius)},
               cv::Scalar(255), cv::LINE_AA);

  cv::Mat frame(box.size(), CV_8UC1, cv::Scalar(0));
  const int w = look.frame_width;
  switch (look.frame) {
    case FrameKind::NONE:
      break;
    case FrameKind::LINE:
      stroke(frame, local, look.corner_radius, w);
      break;
    case FrameKind::DOUBLE_LINE:
      stroke(frame, local, look.corner_radius, w);
      // The radius shrinks by the inset to keep the two lines' corners concentric; rounded_path
      // turns a negative result into 0.
      stroke(frame,
             {look.frame_inset, look.frame_inset, box.width - 2 * look.frame_inset,
              box.height - 2 * look.frame_inset},
             look.corner_radius - look.frame_inset, std::max(1, w / 2));
      break;
    case FrameKind::INSET:
      stroke(frame,
             {look.frame_inset, look.frame_inset, box.width - 2 * look.frame_inset,
              box.height - 2 * look.frame_inset},
             look.corner_radius - look.frame_inset, w);
      break;
    case FrameKind::ACCENT_BAR:
      frame(cv::Rect(0, 0, box.width, std::min(box.height, 2 + 2 * w))).setTo(255);
      break;
    case FrameKind::GLOW: {
      stroke(frame, local, look.corner_radius, w);
      cv::Mat halo;
      // An empty kernel size lets OpenCV derive it from the sigma, here 6 for a width of 2. The
      // maximum below keeps the line itself sharp inside its halo.
      cv::GaussianBlur(frame, halo, cv::Size(), 2.0 + 2 * w);
      cv::max(frame, cv::Mat(halo * 1.6), frame);
      break;
    }
  }
  // Without this the accent bar and the halo would spill over the rounded corners.
  cv::min(frame, shape, frame);

  // Fill opacity follows the shape; the frame is drawn nearly opaque over it.
  cv::Mat target = image(box);
  // The scale ends at 256, not 255, so that the shift by 8 below keeps full opacity: 255 * 256 >>
  // 8 is 255. An alpha of 0.8 gives 205, and 204 inside the shape.
  const int fill_alpha = static_cast<int>(std::clamp(look.alpha, 0.0, 1.0) * 256 + 0.5);
  for (int y = 0; y < box.height; ++y) {
    auto* out = target.ptr<cv::Vec3b>(y);
    const auto* src = fill.ptr<cv::Vec3b>(y);
    const uchar* sh = shape.ptr<uchar>(y);
    const uchar* fr = frame.ptr<uchar>(y);
    for (int x = 0; x < box.width; ++x) {
      const int a = (sh[x] * fill_alpha) >> 8;
      const int f = fr[x] * 245 / 255;
      for (int ch = 0; ch < 3; ++ch) {
        // The two weights sum to 255, so the result stays within a byte, and 127 rounds to
        // nearest: 200 over 100 with a = 204 gives 180.
        int v = (src[x][ch] * a + out[x][ch] * (255 - a) + 127) / 255;
        v = (look.frame_color[ch] * f + v * (255 - f) + 127) / 255;
        out[x][ch] = static_cast<uchar>(v);
      }
    }
  }
}

void paint_glyph(cv::Mat& image, const Font& font, char32_t c, cv::Point pen,
                 const PanelLook& look) {
  const int reach = look.effect_reach();
  // The effect goes down first so that the glyph's own ink covers it.
  if (look.effect == TextEffect::SHADOW)
    draw_glyph(image, font.glyph(c), pen + cv::Point(reach, reach), look.effect_color, 0.8);
  else if (look.effect == TextEffect::OUTLINE)
    draw_glyph(image, font.outlined(c, reach), pen, look.effect_color);
  draw_glyph(image, font.glyph(c), pen, look.text_color);
}

}  // namespace obs_sim
