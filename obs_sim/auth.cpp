#include "auth.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "common/base64.hpp"

namespace obs_sim {
namespace {

std::string sha256_base64(std::string_view text) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return tds::base64_encode(digest);
}

}  // namespace

std::string random_base64(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes from OpenSSL");
  return tds::base64_encode(bytes);
}

std::string authentication_string(std::string_view password, std::string_view salt,
                                  std::string_view challenge) {
  const std::string secret = sha256_base64(std::string(password) + std::string(salt));
  return sha256_base64(secret + std::string(challenge));
}

}  // namespace obs_sim
