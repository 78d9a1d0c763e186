/*
 * Checks base64 encoding and decoding against known vectors, stray characters, wrong padding and a
 * round trip. The decoder is expected to skip characters outside the alphabet, but to throw
 * `std::invalid_argument` on incomplete padding or when nothing is left to decode.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string decode_to_string(std::string_view text) {
  const auto bytes = tds::base64_decode(text);
  return {bytes.begin(), bytes.end()};
}

TEST(Base64Test, EncodesRfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"", ""},          {"\xff\xfe", "//4="}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(tds::base64_encode(plain), encoded) << plain;
    // The empty string encodes to an empty text, which the decoder rejects, so this pair is
    // checked one way only.
    if (!plain.empty()) {
      EXPECT_EQ(decode_to_string(encoded), plain) << encoded;
    }
  }
}

TEST(Base64Test, SkipsCharactersOutsideTheAlphabet) {
  EXPECT_EQ(decode_to_string("Zm9v\nYmFy"), "foobar");
  EXPECT_EQ(decode_to_string(" Z m 9 v Y g = = "), "foob");
  EXPECT_EQ(decode_to_string("Zm9v*YmE=!"), "fooba");
}

// `Zm9v` alone would give "foo", but text after the completed padding is ignored.
TEST(Base64Test, StopsAtCompletePadding) { EXPECT_EQ(decode_to_string("Zg==Zm9v"), "f"); }

TEST(Base64Test, RejectsBadPaddingAndEmptyPayloads) {
  // In "Zm9vY" one character is left over after the first group: 6 bits, too few for a byte.
  for (const char* bad : {"", "Zg", "Zg=", "Zm9vY", "Z", "====", "***", "Zm9vYg="}) {
    EXPECT_THROW(tds::base64_decode(bad), std::invalid_argument) << bad;
  }
}

TEST(Base64Test, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    // 37 is odd, so the first 256 steps produce each byte value once; the lengths 1 to 300 cover
    // all three padding cases.
    bytes.push_back(static_cast<char>(i * 37));
    EXPECT_EQ(decode_to_string(tds::base64_encode(bytes)), bytes) << bytes.size();
  }
}

}  // namespace
