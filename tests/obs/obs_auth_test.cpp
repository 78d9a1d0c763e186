/*
 * Compares the computed authentication strings with fixed expected ones, so an error in hashing,
 * encoding or the order of the inputs shows up.
 */
#include "obs/obs_auth.hpp"

#include <gtest/gtest.h>

namespace tds {
namespace {

// Expected values computed independently with Python's hashlib and base64 modules.
TEST(ObsAuthentication, MatchesIndependentlyComputedStrings) {
  struct Case {
    const char* password;
    const char* salt;
    const char* challenge;
    const char* expected;
  };
  // Besides an ordinary password, the cases cover an empty one and one with multi-byte UTF-8,
  // including a combining mark.
  const Case cases[] = {
      {"supersecretpassword", "lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ=",
       "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=",
       "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4="},
      {"", "lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ=",
       "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=",
       "veXHKDbw5MimhUsmjIA5hzA9OTsXwns/OSeuVqRO1BI="},
      {"p\xc3\xa4sswo\xcc\x88rd", "salt", "challenge",
       "rCPWWsFACOnKpNdFjK9H2fRRgXSXrsNp+DdTChdAvOg="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(obs_authentication(c.password, c.salt, c.challenge), c.expected) << c.password;
}

}  // namespace
}  // namespace tds
