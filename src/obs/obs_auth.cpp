/*
 * Computes the reply to OBS's challenge with two chained hashes; the second takes the first digest
 * as base64 text, not as raw bytes.
 */
#include "obs/obs_auth.hpp"

#include "common/base64.hpp"
#include "platform/crypto.hpp"

namespace tds {
namespace {

std::string base64_sha256(std::string_view first, std::string_view second) {
  return base64_encode(sha256({first, second}));
}

}  // namespace

std::string obs_authentication(std::string_view password, std::string_view salt,
                               std::string_view challenge) {
  return base64_sha256(base64_sha256(password, salt), challenge);
}

}  // namespace tds
