/*
 * Pins down the wire format in both directions: the exact text that `event` and `response`
 * produce, and which incoming bytes `read_request` and `window_of` accept. Incoming messages run
 * through two tables. `ReadCase` rows give a request name, or nothing for a message that is
 * dropped, while `FailCase` rows must raise `ProtocolError`. Both tables build their UTF-16 and
 * UTF-32 input with `widen` and their deep nesting with `nested_in_data`.
 */
#include "text_detection_server/protocol.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace {

using tds::ClientMessage;
using tds::ProtocolError;

// Compares text rather than parsed JSON, so the spaces after colons and commas and the member
// order count too. The length also catches a stray byte.
TEST(MessageTextTest, StartedIsExact) {
  const std::string started = tds::event("started");
  EXPECT_EQ(started, R"({"type": "event", "name": "started", "data": {}})");
  EXPECT_EQ(started.size(), 48u);
}

TEST(MessageTextTest, EnvelopesAndDataInOrder) {
  boost::json::object windows;
  windows["windows"] = boost::json::array{"[code.exe]: Caf\xC3\xA9 \xF0\x9F\x98\x80", "a\"b\\c/d"};
  EXPECT_EQ(tds::response("get_windows", windows),
            R"({"type": "response", "name": "get_windows", "data": {"windows": )"
            R"(["[code.exe]: Caf\u00e9 \ud83d\ude00", "a\"b\\c/d"]}})");

  // An empty list must appear as [] and not be left out.
  boost::json::object none;
  none["windows"] = boost::json::array{};
  EXPECT_EQ(tds::event("windows_updated", none),
            R"({"type": "event", "name": "windows_updated", "data": {"windows": []}})");

  boost::json::object detected;
  // The members are expected in the order they were inserted, "images" before "screenshot".
  detected["images"] = boost::json::array{"data:image/jpg;base64,/9j/AA=="};
  detected["screenshot"] = "data:image/jpg;base64,/9j/BB==";
  EXPECT_EQ(
      tds::event("text_detected", detected),
      R"({"type": "event", "name": "text_detected", "data": {"images": )"
      R"(["data:image/jpg;base64,/9j/AA=="], "screenshot": "data:image/jpg;base64,/9j/BB=="}})");

  // Without a data argument the envelope still carries an empty object.
  EXPECT_EQ(tds::response("select_window"),
            R"({"type": "response", "name": "select_window", "data": {}})");
  // The name is escaped like other text: the line feed is expected as a backslash and an "n".
  EXPECT_EQ(tds::event("x\n"), R"({"type": "event", "name": "x\n", "data": {}})");
}

// Encodes ASCII/UTF-8 `text` as UTF-16 or UTF-32 (BMP only is enough for the JSON framing; the
// non-BMP case below is spelled out by hand).
std::string widen(std::string_view ascii, int width, bool little) {
  std::string out;
  for (char c : ascii) {
    for (int k = 0; k < width; ++k) {
      // `byte` is the significance of the position being written, 0 being the lowest. The
      // character goes there and zeros elsewhere, so "{" (0x7B) at width 2 gives 7B 00 in
      // little-endian and 00 7B in big-endian order. This holds for ASCII input only.
      const int byte = little ? k : width - 1 - k;
      out += byte == 0 ? c : '\0';
    }
  }
  return out;
}

// A "get_windows" request whose "data" holds arrays nested `depth` deep (its own members sit one
// level deeper).
std::string nested_in_data(std::size_t depth) {
  // A depth of 2 gives {"name": "get_windows", "data": [[]]}. The tables use 200, which must be
  // read, and 300, which must be refused.
  return R"({"name": "get_windows", "data": )" + std::string(depth, '[') + std::string(depth, ']') +
         "}";
}

struct ReadCase {
  // Becomes part of the test's name, so it must be unique within its table and use only letters,
  // digits and underscores.
  const char* label;
  ClientMessage message;
  std::optional<std::string> expected;  // nothing: dropped without an answer
  // Empty means that the window is not checked.
  std::string window = {};
};

class ReadRequestTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRequestTest, SelectsTheRequest) {
  const auto& c = GetParam();
  const auto request = tds::read_request(c.message);
  // Also covers dropped messages: both sides are then without a value, and the test ends at the
  // next line.
  ASSERT_EQ(request.has_value(), c.expected.has_value());
  if (!request) return;
  EXPECT_EQ(request->name, *c.expected);
  // `window_of` is asked only where a window is expected, since a row such as "only_name" has no
  // data to take one from.
  if (!c.window.empty()) {
    EXPECT_EQ(tds::window_of(*request), c.window);
  }
}

// The é is a JSON escape, so the request is pure ASCII and can go through `widen`; the parser has
// to turn it into the two UTF-8 bytes of `WINDOW_UTF8`.
const std::string SELECT = R"({"name": "select_window", "data": {"window": "w:\u00e9"}})";
const std::string WINDOW_UTF8 = "w:\xC3\xA9";

// Names come back unchanged, known or not, and odd "type" or "data" values do not matter at this
// stage. A "name" that is not text drops the message, whereas a missing one is a failure in the
// other table. The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, so the longer
// must be recognised first. Byte strings with zeros pass an explicit length, as they would
// otherwise end at the first zero. In the surrogate row, 3D D8 00 DE is D83D DE00, which is
// 0x10000 + 0xF400 + 0x200 = U+1F600.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRequestTest,
    ::testing::Values(
        ReadCase{"only_name", {R"({"name": "get_windows"})"}, "get_windows"},
        ReadCase{"any_type_and_extras",
                 {R"({"type": 7, "name": "get_screenshot", "data": 1, "x": [1]})"},
                 "get_screenshot"},
        ReadCase{"start", {R"({"name": "start_detector"})"}, "start_detector"},
        ReadCase{"stop", {R"({"name": "stop_detector", "data": null})"}, "stop_detector"},
        ReadCase{"select", {SELECT}, "select_window", WINDOW_UTF8},
        ReadCase{"unknown_name", {R"({"name": "get_window"})"}, "get_window"},
        ReadCase{"case_kept", {R"({"name": "Get_Windows"})"}, "Get_Windows"},
        ReadCase{"trailing_space_kept", {R"({"name": "get_windows "})"}, "get_windows "},
        ReadCase{"number_name", {R"({"name": 1})"}, std::nullopt},
        ReadCase{"null_name", {R"({"name": null})"}, std::nullopt},
        ReadCase{"array_name", {R"({"name": ["get_windows"]})"}, std::nullopt},
        ReadCase{"binary_utf8", {R"({"name": "get_windows"})", true}, "get_windows"},
        ReadCase{
            "binary_utf8_bom", {"\xEF\xBB\xBF{\"name\": \"get_windows\"}", true}, "get_windows"},
        ReadCase{"utf16le", {widen(SELECT, 2, true), true}, "select_window", WINDOW_UTF8},
        ReadCase{"utf16be", {widen(SELECT, 2, false), true}, "select_window", WINDOW_UTF8},
        ReadCase{"utf16le_bom",
                 {"\xFF\xFE" + widen(SELECT, 2, true), true},
                 "select_window",
                 WINDOW_UTF8},
        ReadCase{"utf16be_bom",
                 {"\xFE\xFF" + widen(SELECT, 2, false), true},
                 "select_window",
                 WINDOW_UTF8},
        ReadCase{"utf32le", {widen(SELECT, 4, true), true}, "select_window", WINDOW_UTF8},
        ReadCase{"utf32be", {widen(SELECT, 4, false), true}, "select_window", WINDOW_UTF8},
        ReadCase{"utf32le_bom",
                 {std::string("\xFF\xFE\0\0", 4) + widen(SELECT, 4, true), true},
                 "select_window",
                 WINDOW_UTF8},
        ReadCase{"utf32be_bom",
                 {std::string("\0\0\xFE\xFF", 4) + widen(SELECT, 4, false), true},
                 "select_window",
                 WINDOW_UTF8},
        // U+1F600 as raw UTF-16 surrogates (not a JSON escape) inside the window name.
        ReadCase{"utf16le_surrogate_pair",
                 {widen(R"({"name": "select_window", "data": {"window": ")", 2, true) +
                      std::string("\x3D\xD8\x00\xDE", 4) + widen(R"("}})", 2, true),
                  true},
                 "select_window",
                 "\xF0\x9F\x98\x80"},
        ReadCase{"utf32be_non_bmp",
                 {widen(R"({"name": "select_window", "data": {"window": ")", 4, false) +
                      std::string("\0\x01\xF6\x00", 4) + widen(R"("}})", 4, false),
                  true},
                 "select_window",
                 "\xF0\x9F\x98\x80"},
        ReadCase{"binary_unknown_utf16", {widen(R"({"name": "nope"})", 2, true), true}, "nope"},
        ReadCase{"own_members_nested_deep", {nested_in_data(200)}, "get_windows"}),
    [](const auto& info) { return info.param.label; });

// Needs no expected value, as every row must end in the same exception.
struct FailCase {
  const char* label;
  ClientMessage message;
};

class ReadFailureTest : public ::testing::TestWithParam<FailCase> {};

// The request is read, and "select_window" asks for its window.
void read_whole(const ClientMessage& message) {
  // Either call may throw. A "select_window" request with missing or malformed data may thus be
  // refused while reading or only when its window is asked for, and the test accepts both.
  const auto request = tds::read_request(message);
  if (request && request->name == "select_window") tds::window_of(*request);
}

TEST_P(ReadFailureTest, EndsTheConnection) {
  EXPECT_THROW(read_whole(GetParam().message), ProtocolError);
}

// Several rows sit just past an accepted case. A byte order mark is refused in a text message
// though allowed in a binary one. The odd-length row has 23 characters in 46 bytes plus one more.
// The lone surrogate D83D is followed by a quote instead of its second half. The bytes 00 00 11 00
// are 0x110000 in little-endian order, one above the highest code point, 0x10FFFF. The byte FF
// cannot occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailureTest,
    ::testing::Values(
        FailCase{"empty_text", {""}}, FailCase{"empty_binary", {"", true}},
        FailCase{"not_json", {"hello"}}, FailCase{"truncated", {R"({"name": "get_windows")"}},
        FailCase{"two_values", {R"({"name": "get_windows"} {})"}},
        FailCase{"text_with_bom", {"\xEF\xBB\xBF{\"name\": \"get_windows\"}"}},
        FailCase{"array", {R"(["get_windows"])"}}, FailCase{"string", {R"("get_windows")"}},
        FailCase{"number", {"1"}}, FailCase{"null", {"null"}},
        FailCase{"nested_beyond_the_limit", {nested_in_data(300)}},
        FailCase{"no_name", {R"({"type": "get_windows"})"}},
        FailCase{"select_without_data", {R"({"name": "select_window"})"}},
        FailCase{"select_data_not_object", {R"({"name": "select_window", "data": "w"})"}},
        FailCase{"select_data_array", {R"({"name": "select_window", "data": ["w"]})"}},
        FailCase{"select_without_window", {R"({"name": "select_window", "data": {}})"}},
        FailCase{"select_window_not_text", {R"({"name": "select_window", "data": {"window": 5}})"}},
        FailCase{"binary_invalid_utf8", {"{\"name\": \"get_windows\xFF\"}", true}},
        FailCase{"utf16_odd_length", {widen(R"({"name": "get_windows"})", 2, true) + "x", true}},
        FailCase{
            "utf16_lone_surrogate",
            {widen(R"({"name": ")", 2, true) + std::string("\x3D\xD8", 2) + widen(R"("})", 2, true),
             true}},
        FailCase{"utf32_out_of_range",
                 {widen(R"({"name": ")", 4, true) + std::string("\0\0\x11\0", 4) +
                      widen(R"("})", 4, true),
                  true}}),
    [](const auto& info) { return info.param.label; });

}  // namespace
