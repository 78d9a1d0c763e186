/*
 * Converts between UTF-8 and code points, and brings UTF-16 and UTF-32 text to UTF-8. The two
 * directions treat bad input differently: the UTF-8 decoder puts in a replacement character and
 * goes on, while the UTF-16 and UTF-32 path throws. For the latter, the encoding is detected
 * first, then units are joined into code points and appended one by one.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <stdexcept>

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
    // The lead byte gives the length and the top bits. For E2 82 AC the length is 3 and the value
    // grows from 0x2 to 0x82 to 0x20AC.
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  // Checked before any further byte is read, so a sequence cut off by the end of the text is not
  // read past it.
  if (i + length > text.size()) {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return REPLACEMENT_CHARACTER;
    }
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  // C0 80 would decode to 0, below the smallest two-byte value 0x80, and is refused. As `i` moves
  // by one byte only, the 80 is then read as a stray byte and gives a second replacement
  // character.
  if (code_point < smallest || !is_scalar_value(code_point)) {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  i += length;
  return code_point;
}

std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  // Every code point uses up at least one byte, so this is enough room for the whole result.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (!is_scalar_value(code_point)) code_point = REPLACEMENT_CHARACTER;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // The lead byte takes the bits above the low six: 0xE9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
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

namespace {

enum class Encoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

std::uint32_t unit_at(std::string_view bytes, std::size_t i, std::size_t width, bool little) {
  std::uint32_t unit = 0;
  for (std::size_t k = 0; k < width; ++k) {
    // Takes the most significant byte first in either order: the little-endian bytes 3D D8 are
    // read as D8, 3D and give 0xD83D.
    const auto b = static_cast<unsigned char>(bytes[i + (little ? width - 1 - k : k)]);
    unit = (unit << 8) | b;
  }
  return unit;
}

// UTF-16 (`width` 2) or UTF-32 (`width` 4) in UTF-8.
std::string decode_units(std::string_view bytes, std::size_t width, bool little) {
  const bool utf16 = width == 2;
  if (bytes.size() % width != 0)
    throw std::invalid_argument(utf16 ? "UTF-16 text of odd length"
                                      : "UTF-32 text of incomplete length");
  std::string out;
  out.reserve(bytes.size() / width);
  for (std::size_t i = 0; i < bytes.size(); i += width) {
    std::uint32_t cp = unit_at(bytes, i, width, little);
    // A high surrogate is joined only if a whole second unit follows and is a low surrogate.
    // Otherwise `cp` stays a surrogate and the check below throws.
    if (utf16 && cp >= 0xD800 && cp <= 0xDBFF && i + 4 <= bytes.size()) {
      const std::uint32_t low = unit_at(bytes, i + 2, 2, little);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2 together with
        // the loop's own passes the whole pair.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (!is_scalar_value(cp))
      throw std::invalid_argument(utf16 ? "unpaired UTF-16 surrogate"
                                        : "invalid UTF-32 code point");
    append_utf8(out, cp);
  }
  return out;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The encoding of `bytes`: a byte-order mark if there is one, else the zero bytes among the
// first four (the text starts with an ASCII character).
Encoding detect_encoding(std::string_view& bytes) {
  using namespace std::string_view_literals;
  // The order matters: the UTF-32LE mark begins with the UTF-16LE mark and must be tried first.
  // The `sv` suffix keeps the zero bytes, at which a plain C string would end.
  const struct {
    std::string_view bom;
    Encoding encoding;
  } marks[] = {{"\x00\x00\xFE\xFF"sv, Encoding::UTF32BE},
               {"\xFF\xFE\x00\x00"sv, Encoding::UTF32LE},
               {"\xFE\xFF"sv, Encoding::UTF16BE},
               {"\xFF\xFE"sv, Encoding::UTF16LE},
               {"\xEF\xBB\xBF"sv, Encoding::UTF8}};
  for (const auto& mark : marks) {
    if (starts_with(bytes, mark.bom)) {
      bytes.remove_prefix(mark.bom.size());
      return mark.encoding;
    }
  }
  const auto zero = [&](std::size_t i) { return bytes[i] == '\0'; };
  if (bytes.size() >= 4) {
    // An ASCII first character leaves its other bytes zero: 00 00 00 7B is UTF-32BE, 00 7B 00 22
    // is UTF-16BE, and 7B 00 22 00 is UTF-16LE.
    if (zero(0)) return zero(1) ? Encoding::UTF32BE : Encoding::UTF16BE;
    if (zero(1)) return zero(2) && zero(3) ? Encoding::UTF32LE : Encoding::UTF16LE;
  } else if (bytes.size() == 2) {
    if (zero(0)) return Encoding::UTF16BE;
    if (zero(1)) return Encoding::UTF16LE;
  }
  return Encoding::UTF8;
}

}  // namespace

std::string to_utf8(std::string_view bytes) {
  // Detection also moves `bytes` past a byte-order mark, so the branches see only the text. UTF-8
  // is copied as it stands, without checking its sequences.
  switch (detect_encoding(bytes)) {
    case Encoding::UTF8:
      return std::string(bytes);
    case Encoding::UTF16LE:
      return decode_units(bytes, 2, true);
    case Encoding::UTF16BE:
      return decode_units(bytes, 2, false);
    case Encoding::UTF32LE:
      return decode_units(bytes, 4, true);
    case Encoding::UTF32BE:
      return decode_units(bytes, 4, false);
  }
  return {};
}

}  // namespace tds
