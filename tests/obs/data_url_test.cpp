#include "obs/data_url.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tds {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(DataUrl, PayloadIsTheTextBetweenTheFirstCommaAndTheNext) {
  EXPECT_EQ(data_url_payload("data:image/png;base64,QUJD"), "QUJD");
  EXPECT_EQ(data_url_payload("data:image/png;base64,QUJD,RUZH"), "QUJD");
  EXPECT_EQ(data_url_payload("data:,"), "");
  EXPECT_EQ(data_url_payload(",QUJD"), "QUJD");
  EXPECT_THROW(data_url_payload("data:image/png;base64;QUJD"), std::invalid_argument);
}

TEST(DataUrl, DecodesStandardBase64LikeALenientDecoder) {
  // Expected results are those of Python's base64.b64decode in its default (lenient) mode.
  struct Case {
    const char* url;
    const char* bytes;
  };
  const Case decoded[] = {
      {"data:image/jpg;base64,QUJD", "ABC"},
      {"data:image/jpg;base64,QU\r\nJD", "ABC"},  // characters outside the alphabet are skipped
      {"data:image/jpg;base64,Q U J D !", "ABC"},
      {"data:image/jpg;base64,QQ==", "A"},
      {"data:image/jpg;base64,QUI=", "AB"},
      {"data:image/jpg;base64,QQ==QUJD", "A"},  // nothing after complete padding is read
      {"data:image/jpg;base64,QUJD,!!", "ABC"},
  };
  for (const auto& c : decoded) EXPECT_EQ(text_of(data_url_bytes(c.url)), c.bytes) << c.url;

  const char* failing[] = {
      "data:image/jpg;base64,QUJ",   // not whole groups of four
      "data:image/jpg;base64,QQ=",   // padding incomplete
      "data:image/jpg;base64,Q===",  // one character too many
      "data:image/jpg;base64,",      // empty
      "data:image/jpg;base64,====",  // nothing to decode
      "data:image/jpg;base64,!!!",  "no comma QUJD",
  };
  for (const char* url : failing) EXPECT_THROW(data_url_bytes(url), std::invalid_argument) << url;
}

}  // namespace
}  // namespace tds
