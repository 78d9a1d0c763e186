#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tds {

/// What a malformed UTF-8 sequence, or a code point that UTF-8 cannot carry, becomes.
inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

/// True if `code_point` is a Unicode scalar value: at most U+10FFFF and not a surrogate.
constexpr bool is_scalar_value(char32_t code_point) {
  return code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
}

/// Decodes the UTF-8 sequence at `i` of `text` and moves `i` past it. A malformed sequence (a
/// stray or cut-short byte, an overlong form, a surrogate, a value beyond U+10FFFF) gives
/// REPLACEMENT_CHARACTER and moves `i` on by one byte. `i` must be below `text.size()`.
char32_t next_code_point(std::string_view text, std::size_t& i);

/// All code points of `text`, by the rules of next_code_point.
std::u32string utf8_decode(std::string_view text);

/// Appends `code_point` in UTF-8; one that is not a scalar value is written as
/// REPLACEMENT_CHARACTER.
void append_utf8(std::string& out, char32_t code_point);

/// The UTF-8 of text in UTF-8, UTF-16 or UTF-32 whose first character is ASCII, as JSON text's
/// is: the encoding is told by a byte-order mark, which is dropped, or else by the zero bytes
/// among the first four bytes. Throws std::invalid_argument for UTF-16 or UTF-32 that is cut short
/// or holds an unpaired surrogate or a value that is no Unicode scalar value.
std::string to_utf8(std::string_view bytes);

}  // namespace tds
