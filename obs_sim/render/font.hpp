#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <unordered_map>

namespace obs_sim {

/// One rendered glyph: its coverage bitmap and where it sits relative to the pen on the baseline.
struct Glyph {
  cv::Mat coverage;     ///< 8-bit, 0 = no ink
  int left = 0;         ///< from the pen to the bitmap's left edge
  int top = 0;          ///< from the baseline up to the bitmap's top edge
  int advance = 0;      ///< pen advance in whole pixels
  bool present = true;  ///< the font has this character
};

/// A font file at one pixel size, with its glyphs rendered once and kept.
class Font {
 public:
  /// Loads face `face_index` of `path` at `pixel_size`; throws std::runtime_error if it can't.
  Font(const std::string& path, int pixel_size, int face_index = 0);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int pixel_size() const { return pixel_size_; }
  /// Distance from the baseline up to the top of the tallest glyphs.
  int ascent() const { return ascent_; }
  /// Distance from the baseline down to the bottom of the lowest glyphs.
  int descent() const { return descent_; }
  /// The glyph of code point `c` (the font's missing-glyph box when it has none).
  const Glyph& glyph(char32_t c) const;
  bool has(char32_t c) const { return glyph(c).present; }
  /// The glyph of `c` grown by `reach` pixels on every side (for outlines).
  const Glyph& outlined(char32_t c, int reach) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
  int pixel_size_;
  int ascent_ = 0;
  int descent_ = 0;
  mutable std::unordered_map<char32_t, Glyph> glyphs_;
  mutable std::unordered_map<uint64_t, Glyph> outlined_;
};

/// The font of `path` at `pixel_size`, loaded once per process and shared.
std::shared_ptr<const Font> load_font(const std::string& path, int pixel_size);

/// Blends `g` in `color` onto the 8-bit BGR `image` with its pen at `pen` (x, baseline y), its
/// coverage scaled by `opacity`; clipped to the image.
void draw_glyph(cv::Mat& image, const Glyph& g, cv::Point pen, const cv::Vec3b& color,
                double opacity = 1.0);

}  // namespace obs_sim
