/*
 * Compares sha256() with fixed digests, as lowercase hex text, and checks that
 * secure_random_bytes() honours the requested length and does not repeat itself.
 */
#include "platform/crypto.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tds {
namespace {

std::string hex(const Sha256Digest& digest) {
  std::string text;
  // Two digits and the terminating zero. The "%02x" keeps leading zeros, so byte 10 becomes "0a"
  // and a 32-byte digest has 64 characters.
  char pair[3];
  for (const std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::initializer_list<std::string_view> parts;
    const char* digest;
  };
  // The cases hold only views, so this string must outlive them. Its length makes the hash run
  // over many blocks.
  const std::string million(1'000'000, 'a');
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{""}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // the parts are one message: the split does not matter
      {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{million}, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(sha256(c.parts)), c.digest);
}

TEST(SecureRandomTest, GivesTheCountAskedForAndDiffersBetweenCalls) {
  // A count of zero is valid and gives an empty result.
  EXPECT_TRUE(secure_random_bytes(0).empty());
  const auto first = secure_random_bytes(32);
  const auto second = secure_random_bytes(32);
  ASSERT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);  // equal with probability 2^-256
}

}  // namespace
}  // namespace tds
