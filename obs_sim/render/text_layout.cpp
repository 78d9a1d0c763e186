/*
 * Breaks running text into lines that fit a pixel width, and turns a string into pen and ink
 * positions for its characters. Measuring and placing add up the same glyph advances, so a line
 * that fill_lines accepts keeps its measured length when place_line sets it. The stored edges let
 * LaidLine::rect box a partly typed line without going back to the font.
 */
#include "text_layout.hpp"

#include <algorithm>

namespace obs_sim {

cv::Rect LaidLine::rect(int count) const {
  const int right = std::max(ink_right[std::clamp(count, 1, size()) - 1], pen.x + 1);
  return {pen.x, pen.y - ascent, right - pen.x, ascent + descent};
}

LaidLine place_line(const std::u32string& text, const Font& font, cv::Point pen, int ink_margin) {
  LaidLine line;
  line.pen = pen;
  line.chars = text;
  line.ascent = font.ascent();
  line.descent = font.descent();
  int x = pen.x;
  int right = pen.x;
  for (char32_t c : text) {
    const Glyph& g = font.glyph(c);
    line.x.push_back(x);
    // A running maximum: a space or a glyph that reaches less far repeats the earlier edge, so the
    // box doesn't shrink while the line types out.
    if (!g.coverage.empty()) right = std::max(right, x + g.left + g.coverage.cols + ink_margin);
    line.ink_right.push_back(right);
    x += g.advance;
  }
  return line;
}

int text_width(const std::u32string& text, const Font& font) {
  int width = 0;
  for (char32_t c : text) width += font.glyph(c).advance;
  return width;
}

std::vector<std::u32string> fill_lines(TextSource& source, const Font& font, int width,
                                       int line_count) {
  const bool spaced = source.language() == Language::LATIN;
  std::vector<std::u32string> lines(1);
  bool sentence_start = true;
  for (int guard = 0; guard < 1000; ++guard) {
    std::u32string token = source.next_token(sentence_start);
    std::u32string& line = lines.back();
    const std::u32string joined = line.empty() || !spaced ? line + token : line + U' ' + token;
    if (text_width(joined, font) <= width) {
      line = joined;
      continue;
    }
    if (!spaced && !line.empty()) {
      // Japanese breaks anywhere: fill this line up character by character.
      size_t fit = 0;
      while (fit < token.size() && text_width(line + token.substr(0, fit + 1), font) <= width)
        ++fit;
      line += token.substr(0, fit);
      token.erase(0, fit);
    }
    // What is left of the token starts a new line only if it fits there whole; a wider one ends
    // the text, since no later line would hold it either.
    if (static_cast<int>(lines.size()) == line_count || token.empty() ||
        text_width(token, font) > width)
      break;
    lines.push_back(token);
  }
  if (lines.back().empty()) lines.pop_back();
  if (lines.empty()) return lines;
  // End the text on a whole sentence without running past the width.
  std::u32string& last = lines.back();
  const std::u32string closed = source.close_sentence(last);
  // Closing can add a character, so the line is measured again and stays as it was if the mark
  // doesn't fit.
  if (text_width(closed, font) <= width) last = closed;
  return lines;
}

}  // namespace obs_sim
