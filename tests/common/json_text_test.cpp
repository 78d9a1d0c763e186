/*
 * Checks that JSON text is written in pure ASCII, with a space after each colon and comma and with
 * members in the order in which they were added, and that a parser gets the same string back from
 * it.
 */
#include "common/json_text.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace {

struct StringCase {
  const char* name;
  std::string input;
  std::string expected;
};

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, WritesAsciiOnlyEscapes) {
  std::string out;
  tds::append_json_string(out, GetParam().input);
  EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStringTest,
    ::testing::Values(
        StringCase{"plain", "abc", R"("abc")"},
        StringCase{"quote_and_backslash", "a\"b\\c", R"("a\"b\\c")"},
        StringCase{"short_escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        StringCase{"other_controls", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        StringCase{"nul", std::string("\0", 1), R"("\u0000")"},
        StringCase{"solidus_kept", "data:image/jpg;base64,a/b+", R"("data:image/jpg;base64,a/b+")"},
        StringCase{"latin", "Caf\xC3\xA9", R"("Caf\u00e9")"},
        StringCase{"bmp_upper_hex_lowered", "\xEF\xBF\xBD\xE6\x97\xA5", R"("\ufffd\u65e5")"},
        StringCase{"beyond_bmp", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
        StringCase{"invalid_utf8", "a\xFF" "b", R"("a\ufffdb")"},
        StringCase{"truncated_utf8", "a\xE6\x97", R"("a\ufffd\ufffd")"},
        StringCase{"overlong_utf8", "\xC0\xAF", R"("\ufffd\ufffd")"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonTextTest, SeparatorsAndMemberOrder) {
  boost::json::object data;
  data["windows"] = boost::json::array{"a", "b"};
  data["n"] = 3;
  data["ok"] = true;
  data["none"] = nullptr;
  data["empty"] = boost::json::object{};
  data["list"] = boost::json::array{};
  // Compared as whole text, so a change in spacing or member order fails here even though the JSON
  // would mean the same.
  EXPECT_EQ(tds::to_json_text(data),
            R"({"windows": ["a", "b"], "n": 3, "ok": true, "none": null, "empty": {}, "list": []})");
}

TEST(JsonTextTest, RoundTripsThroughParser) {
  // Mixes characters that need an escape, a two-byte character and one beyond U+FFFF, whose
  // surrogate pair the parser has to join again.
  const std::string text = "x\"\\\n\xC3\xA9\xF0\x9F\x98\x80/";
  boost::json::object obj;
  obj["s"] = text;
  EXPECT_EQ(boost::json::parse(tds::to_json_text(obj)).at("s").as_string(), text);
}

}  // namespace
