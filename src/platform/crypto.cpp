/*
 * Implements hashing with OpenSSL's digest interface and random bytes with the kernel's getrandom.
 * Both either return a complete result or throw, so callers never receive a partly filled buffer.
 */
#ifndef _WIN32

#include "platform/crypto.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tds {

Sha256Digest sha256(std::initializer_list<std::string_view> parts) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
  // Once a step fails, ok stays false and the short circuit skips the later OpenSSL calls, leaving
  // a single check at the end.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  for (const std::string_view part : parts)
    ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  Sha256Digest digest{};
  unsigned int size = 0;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) == 1 && size == digest.size();
  if (!ok) throw std::runtime_error("SHA-256 failed");
  return digest;
}

std::vector<std::uint8_t> secure_random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it gave any bytes, so the same request is repeated.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom may return fewer bytes than asked; the next round continues behind those already
    // written.
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace tds

#endif
