/*
 * Checks UTF-8 decoding into code points and encoding of single code points, with U+FFFD in place
 * of whatever is not valid. Decoding replaces byte by byte, not sequence by sequence.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, DecodesWellFormedAndReplacesEachMalformedByte) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string code_points;
  };
  // After a bad byte, decoding resumes at the very next one: in "\xE6xy" just the lead byte is
  // replaced and x and y survive, while the five bytes of the overlong case give five
  // replacements.
  const Case cases[] = {
      {"one to four bytes", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", U"a\u00E9\u65E5\U0001F600"},
      {"limits", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\u007F\u07FF\uFFFF\U0010FFFF"},
      {"stray continuation and invalid lead", "\x80x\xFF", U"\uFFFDx\uFFFD"},
      {"cut short at the end", "a\xE6\x97", U"a\uFFFD\uFFFD"},
      {"cut short by an ASCII byte", "\xE6xy", U"\uFFFDxy"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(tds::utf8_decode(c.text), c.code_points) << c.name;
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
  std::string out;
  // The values sit on both sides of the length limits: U+07FF takes two bytes, U+0800 and U+FFFF
  // three, U+10000 four.
  for (char32_t c : std::u32string_view(U"a\u00E9\u07FF\u0800\uFFFF\U00010000\U0010FFFF"))
    tds::append_utf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
  out.clear();
  // Both ends of the surrogate range and the first value past U+10FFFF; each comes out as EF BF
  // BD, the encoding of U+FFFD.
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}})
    tds::append_utf8(out, c);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
