#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "font.hpp"
#include "text_source.hpp"

namespace obs_sim {

/// One line of text placed in a window: each character's pen position, and how far the ink of
/// the first characters reaches.
struct LaidLine {
  cv::Point pen;  ///< where the line starts, on its baseline
  std::u32string chars;
  std::vector<int> x;          ///< pen x of each character
  std::vector<int> ink_right;  ///< right edge of the ink of the first k + 1 characters
  int ascent = 0;
  int descent = 0;

  int size() const { return static_cast<int>(chars.size()); }
  /// The line as its first `count` (>= 1) characters show it: from the pen start to the right
  /// edge of the last glyph drawn, by the font's full ascent-to-descent height.
  cv::Rect rect(int count) const;
};

/// Places `text` with its pen at `pen`; `ink_margin` widens each glyph's ink to the right (for
/// drawn shadows and outlines).
LaidLine place_line(const std::u32string& text, const Font& font, cv::Point pen, int ink_margin);

/// Width in pixels of `text` set in `font`.
int text_width(const std::u32string& text, const Font& font);

/// Running text from `source` broken into exactly `line_count` lines (fewer only if a line
/// can't hold a single token) of at most `width` pixels; the text ends with a full stop.
std::vector<std::u32string> fill_lines(TextSource& source, const Font& font, int width,
                                       int line_count);

}  // namespace obs_sim
