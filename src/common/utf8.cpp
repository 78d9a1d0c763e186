/*
 * Decodes UTF-8 one code point at a time and encodes code points back by hand. The whole-text
 * decoder just repeats the single step, which advances the caller's index on every path, so it
 * ends even on malformed input.
 */
#include "common/utf8.hpp"

namespace tds {

char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;  // below it the sequence is overlong
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  // Must come before the continuation bytes are read, or byte(i + k) could reach past the end of
  // `text`.
  if (i + length > text.size()) {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is decoded afresh: E2 41 42
      // gives U+FFFD, "A", "B".
      ++i;
      return REPLACEMENT_CHARACTER;
    }
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  // C0 80 carries the value 0, below its `smallest` of 0x80, so it is refused.
  if (code_point < smallest || !is_scalar_value(code_point)) {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  i += length;
  return code_point;
}

std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  // An upper bound, since a code point takes at least one byte.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (!is_scalar_value(code_point)) code_point = REPLACEMENT_CHARACTER;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace tds
