/*
 * Checks read_onnx_model_facts on messages encoded by hand, on every shorter prefix of a real file
 * and on the generated models. The small encoders build on one another: varints make keys, keys
 * make fields, and fields nest into dimensions, tensors, metadata entries and at last a whole
 * model. Malformed input must end in a std::runtime_error.
 */
#include "text_detector/runtime/onnx_metadata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tds::runtime {
namespace {

// Protobuf encoding, enough to build ModelProto messages by hand.
std::string varint(std::uint64_t v) {
  std::string out;
  // The body runs at least once because zero still takes one byte. Seven bits go out at a time,
  // lowest first, with the high bit set while more follow: 300 becomes 0xac 0x02.
  do {
    out += static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
    v >>= 7;
  } while (v);
  return out;
}
// The wire type fills the low three bits below the field number: field 7 with wire type 2 gives 7
// * 8 + 2 = 58.
std::string key(std::uint32_t number, std::uint32_t wire) {
  return varint(number << 3 | wire);
}
std::string int_field(std::uint32_t number, std::uint64_t v) {
  return key(number, 0) + varint(v);
}
// Wire type 2 carries a byte length before the payload. Nested messages are written the same way
// as strings, so an encoded message can be passed as the payload.
std::string bytes_field(std::uint32_t number, const std::string& payload) {
  return key(number, 2) + varint(payload.size()) + payload;
}

// A known size is written as the number in field 1 and an open one as a symbolic name in field 2,
// which the reader must report as nullopt.
std::string dim(std::optional<std::int64_t> value) {
  return bytes_field(
      1, value ? int_field(1, static_cast<std::uint64_t>(*value)) : bytes_field(2, "height"));
}
// The name is followed by a type that wraps a tensor type, holding element type 1 (float) and the
// shape. Empty dims give a shape without dimensions.
std::string value_info(const std::string& name, const std::string& dims) {
  return bytes_field(1, name) +
         bytes_field(2, bytes_field(1, int_field(1, 1) + bytes_field(2, dims)));
}
std::string entry(const std::string& k, const std::string& v) {
  return bytes_field(14, bytes_field(1, k) + bytes_field(2, v));
}

// A model: ir_version 8, opsets (custom domain first), metadata, and a graph whose first input is
// an initializer, as older exporters list weights among the inputs.
std::string sample_model() {
  // Field 5 holds the initializer, 11 the inputs and 12 the outputs. The weight appears under both
  // 5 and 11, so the reader has to match names to find the true input.
  const std::string graph =
      bytes_field(5, bytes_field(8, "weight") + bytes_field(9, std::string(40, '\x01'))) +
      bytes_field(11, value_info("weight", dim(3))) +
      bytes_field(11, value_info("images", dim(1) + dim(3) + dim(480) + dim(std::nullopt))) +
      bytes_field(12, value_info("output0", dim(1))) + bytes_field(12, value_info("extra", ""));
  // The opset entry without a domain belongs to the standard operators, so 17 is expected and not
  // the 1 of the custom domain. Field 99 is unknown, with wire type 5 and four bytes of data, and
  // must be skipped.
  return int_field(1, 8) + bytes_field(2, "exporter") +
         bytes_field(8, bytes_field(1, "com.microsoft") + int_field(2, 1)) +
         bytes_field(8, int_field(2, 17)) + bytes_field(7, graph) + entry("task", "detect") +
         entry("names", "{0: 'a'}") + entry("task", "ignored second") + key(99, 5) + "abcd";
}

TEST(OnnxMetadata, ReadsFactsOfAHandMadeModel) {
  const auto facts = read_onnx_model_facts(sample_model());
  EXPECT_EQ(facts.ir_version, 8);
  EXPECT_EQ(facts.opset, 17);
  // The repeated task is kept as a third entry, but a lookup returns the first.
  ASSERT_EQ(facts.metadata.size(), 3u);
  EXPECT_EQ(facts.metadata_value("task"), "detect");
  EXPECT_EQ(facts.metadata_value("names"), "{0: 'a'}");
  EXPECT_EQ(facts.metadata_value("stride"), std::nullopt);
  EXPECT_EQ(facts.input_name, "images");
  const std::vector<std::optional<std::int64_t>> shape{1, 3, 480, std::nullopt};
  EXPECT_EQ(facts.input_shape, shape);
  EXPECT_EQ(facts.output_names, (std::vector<std::string>{"output0", "extra"}));
}

TEST(OnnxMetadata, RejectsMalformedOrForeignBytes) {
  const std::string graph = bytes_field(7, "");
  // Most cases start from sound fields and add one defect. The huge length would wrap around if
  // added to an offset, and the case of field number zero passes its length explicitly because the
  // string contains a NUL byte.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no graph", int_field(1, 8)},
      {"no IR version", graph},
      {"graph as varint", int_field(1, 8) + int_field(7, 5)},
      {"IR version as bytes", bytes_field(1, "x") + graph},
      {"length past the end", int_field(1, 8) + key(7, 2) + varint(100) + "short"},
      {"huge length", int_field(1, 8) + key(7, 2) + varint(~0ull)},
      {"varint of 11 bytes", int_field(1, 8) + key(3, 0) + std::string(10, '\xff') + "\x01"},
      {"unfinished varint", int_field(1, 8) + key(3, 0) + "\xff\xff"},
      {"group wire type", int_field(1, 8) + graph + key(20, 3)},
      {"field number zero", int_field(1, 8) + graph + std::string("\x02\x00", 2)},
      {"fixed64 cut short", int_field(1, 8) + graph + key(21, 1) + "1234"},
      {"bad metadata entry", int_field(1, 8) + graph + bytes_field(14, int_field(1, 3))},
      {"text", "this is not an ONNX file at all"},
  };
  for (const auto& c : cases) {
    // EXPECT_THROW can't look at the message, so the exception is caught by hand to check how its
    // text begins.
    try {
      read_onnx_model_facts(c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("not an ONNX model")) << c.what << e.what();
    }
  }
}

TEST(OnnxMetadata, EveryTruncationOfAModelFileFailsCleanlyOrReadsAPrefix) {
  std::ifstream in(TDS_RUNTIME_TEST_DATA "/constant_v8.onnx", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened reads as an empty string and stops the test here.
  ASSERT_GT(file.size(), 100u);
  const auto full = read_onnx_model_facts(file);
  for (std::size_t n = 0; n < file.size(); ++n) {
    // Copied so that a read past the end is caught by the sanitizers.
    const std::string prefix = file.substr(0, n);
    // A cut between two fields can leave a readable message, which must not hold more metadata
    // than the whole file. An exception of another type is not caught and fails the test.
    try {
      const auto facts = read_onnx_model_facts(prefix);
      EXPECT_LE(facts.metadata.size(), full.metadata.size());
    } catch (const std::runtime_error&) {
    }
  }
}

TEST(OnnxMetadata, ReadsTheGeneratedModels) {
  const struct {
    const char* file;
    std::vector<std::optional<std::int64_t>> shape;
  } cases[] = {
      {"constant_v8.onnx", {1, 3, 480, 480}},
      {"constant_v8_320.onnx", {1, 3, 320, 320}},
      {"constant_v8_dynamic.onnx", {1, 3, std::nullopt, std::nullopt}},
  };
  // The dynamic model has open height and width, while its batch and channel counts stay fixed.
  for (const auto& c : cases) {
    std::ifstream in(std::string(TDS_RUNTIME_TEST_DATA "/") + c.file, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto facts = read_onnx_model_facts(file);
    EXPECT_EQ(facts.opset, 12) << c.file;
    EXPECT_EQ(facts.input_name, "images") << c.file;
    EXPECT_EQ(facts.input_shape, c.shape) << c.file;
    EXPECT_EQ(facts.output_names, std::vector<std::string>{"output0"}) << c.file;
    EXPECT_EQ(facts.metadata_value("task"), "detect") << c.file;
    EXPECT_EQ(facts.metadata_value("names"), "{0: 'dialogue', 1: 'ui-desc', 2: 'line'}") << c.file;
  }
}

}  // namespace
}  // namespace tds::runtime
