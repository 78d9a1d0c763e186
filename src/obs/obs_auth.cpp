#include "obs/obs_auth.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "common/base64.hpp"

namespace tds {
namespace {

std::string base64_sha256(std::string_view first, std::string_view second) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, first.data(), first.size()) == 1 &&
                  EVP_DigestUpdate(ctx, second.data(), second.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest.data(), &size) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("SHA-256 failed");
  return base64_encode(std::span<const std::uint8_t>(digest.data(), size));
}

}  // namespace

std::string obs_authentication(std::string_view password, std::string_view salt,
                               std::string_view challenge) {
  return base64_sha256(base64_sha256(password, salt), challenge);
}

}  // namespace tds
