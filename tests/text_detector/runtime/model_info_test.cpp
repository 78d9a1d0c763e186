/*
 * Checks how the text metadata of a model becomes typed values: class names, image size and stride
 * are parsed one by one, then read_model_info collects them from OnnxModelFacts. Names are
 * required, so bad or absent ones throw, whereas an unreadable size or stride merely comes back as
 * nullopt.
 */
#include "text_detector/runtime/model_info.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tds::runtime {
namespace {

using Names = std::vector<std::string>;

TEST(ModelInfo, ParsesNamesInTheExportersForms) {
  // Dictionary keys decide the position, not the order of writing, and a gap is filled with the
  // number itself: keys 0 and 3 give a, 1, 2, d. Raw strings keep their backslashes, so decoding
  // the escapes is left to the parser.
  const struct {
    const char* literal;
    Names names;
  } cases[] = {
      {"{0: 'dialogue', 1: 'ui-desc', 2: 'line'}", {"dialogue", "ui-desc", "line"}},
      {R"({0: "dialogue", 1: 'ui-desc', 2: "line"})", {"dialogue", "ui-desc", "line"}},
      {"{2: 'line', 0: 'dialogue', 1: 'ui-desc',}", {"dialogue", "ui-desc", "line"}},
      {R"({"0": "a", "1": "b"})", {"a", "b"}},
      {"  {0:'a'}  ", {"a"}},
      {"{0: 'a', 3: 'd'}", {"a", "1", "2", "d"}},
      {"['dialogue', 'ui-desc', 'line']", {"dialogue", "ui-desc", "line"}},
      {R"(["a", 'b',])", {"a", "b"}},
      {"('a', 'b')", {"a", "b"}},
      {R"({0: "it's", 1: 'say \'hi\'', 2: 'back\\slash'})", {"it's", "say 'hi'", "back\\slash"}},
      {R"({0: 'caf\xe9', 1: '\u65e5', 2: 'ü'})", {"caf\u00e9", "\u65e5", "ü"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_names(c.literal), c.names) << c.literal;
  }
}

TEST(ModelInfo, RejectsMalformedNames) {
  // Among the refused forms are empty collections, text after the closing bracket, a key too large
  // for a 32-bit int and a \x escape with one hex digit instead of two.
  for (const char* literal : {"", "{}", "[]", "dialogue", "{0: 'a'", "{0: 'a}", "{0 'a'}",
                              "{-1: 'a'}", "{x: 'a'}", "{0: 1}", "{0: 'a'} extra", "['a' 'b']",
                              "{99999999999: 'a'}", R"({0: '\x4'})", "{'zero': 'a'}"}) {
    EXPECT_THROW(parse_names(literal), std::runtime_error) << literal;
  }
}

TEST(ModelInfo, ParsesImageSizeAndStride) {
  EXPECT_EQ(parse_imgsz("[480, 480]"), (ImageSize{480, 480}));
  EXPECT_EQ(parse_imgsz("[320, 640]"), (ImageSize{320, 640}));
  EXPECT_EQ(parse_imgsz("(384, 640)"), (ImageSize{384, 640}));
  // A single number, bare or in a list, stands for both sides.
  EXPECT_EQ(parse_imgsz("640"), (ImageSize{640, 640}));
  EXPECT_EQ(parse_imgsz("[640]"), (ImageSize{640, 640}));
  for (const char* bad : {"", "[]", "[0, 480]", "[480, -1]", "[480, 480", "480px", "[a, b]"}) {
    EXPECT_EQ(parse_imgsz(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_stride("32"), 32);
  EXPECT_EQ(parse_stride(" 16 "), 16);
  // Only a positive whole number passes, so even 32.0 is refused.
  for (const char* bad : {"", "0", "-32", "32.0", "[32]", "x"}) {
    EXPECT_EQ(parse_stride(bad), std::nullopt) << bad;
  }
}

TEST(ModelInfo, CollectsMetadataAndNeedsNames) {
  OnnxModelFacts facts;
  facts.metadata = {{"stride", "32"},
                    {"task", "detect"},
                    {"imgsz", "[480, 480]"},
                    {"names", "{0: 'dialogue', 1: 'line'}"}};
  const auto info = read_model_info(facts);
  EXPECT_EQ(info.names, (Names{"dialogue", "line"}));
  EXPECT_EQ(info.task, "detect");
  EXPECT_EQ(info.imgsz, (ImageSize{480, 480}));
  EXPECT_EQ(info.stride, 32);

  // An unreadable image size leaves the field empty and doesn't stop the names from being read.
  facts.metadata = {{"names", "['a']"}, {"imgsz", "nonsense"}};
  const auto minimal = read_model_info(facts);
  EXPECT_EQ(minimal.task, std::nullopt);
  EXPECT_EQ(minimal.imgsz, std::nullopt);
  EXPECT_EQ(minimal.stride, std::nullopt);

  facts.metadata = {{"task", "detect"}};
  EXPECT_THROW(read_model_info(facts), std::runtime_error);
}

}  // namespace
}  // namespace tds::runtime
