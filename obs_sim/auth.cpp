/*
 * Makes the random values of the password handshake and computes the answer to them.
 */
#include "auth.hpp"

#include "common/base64.hpp"
#include "platform/crypto.hpp"

namespace obs_sim {
namespace {

std::string sha256_base64(std::string_view text) {
  return tds::base64_encode(tds::sha256({text}));
}

}  // namespace

std::string random_base64(std::size_t count) {
  return tds::base64_encode(tds::secure_random_bytes(count));
}

std::string authentication_string(std::string_view password, std::string_view salt,
                                  std::string_view challenge) {
  // The inner digest goes on as its 44 base64 characters, not as the 32 raw bytes; hashing the raw
  // bytes would give another answer.
  const std::string secret = sha256_base64(std::string(password) + std::string(salt));
  return sha256_base64(secret + std::string(challenge));
}

}  // namespace obs_sim
