/*
 * Implements hashing and random bytes with Windows CNG. Hashing opens a provider, creates a hash
 * object from it, feeds in the parts in order and finishes into the digest; scoped owners release
 * both handles on return or throw. Random bytes are requested in pieces until the buffer is full.
 * Each failed CNG call becomes an exception.
 */
#ifdef _WIN32

#include <windows.h>
//
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/crypto.hpp"

namespace tds {
namespace {

// NTSTATUS is signed, and its warning and error codes are negative; zero and positive values count
// as success.
bool succeeded(NTSTATUS status) {
  return status >= 0;
}

// CNG's SHA-256 provider, closed with its scope.
class Sha256Provider {
 public:
  Sha256Provider() {
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      throw std::runtime_error("SHA-256 failed: BCryptOpenAlgorithmProvider");
  }
  Sha256Provider(const Sha256Provider&) = delete;
  Sha256Provider& operator=(const Sha256Provider&) = delete;
  // Runs only for a fully constructed object, so a failed open, which throws in the constructor,
  // never reaches this close.
  ~Sha256Provider() { BCryptCloseAlgorithmProvider(handle_, 0); }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A CNG hash object, destroyed with its scope.
class HashHandle {
 public:
  explicit HashHandle(const Sha256Provider& provider) {
    if (!succeeded(BCryptCreateHash(provider.get(), &handle_, nullptr, 0, nullptr, 0, 0)))
      throw std::runtime_error("SHA-256 failed: BCryptCreateHash");
  }
  HashHandle(const HashHandle&) = delete;
  HashHandle& operator=(const HashHandle&) = delete;
  ~HashHandle() { BCryptDestroyHash(handle_); }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

Sha256Digest sha256(std::initializer_list<std::string_view> parts) {
  // The provider is declared before the hash because locals are destroyed in reverse: the hash
  // object goes first, while its provider is still open.
  const Sha256Provider provider;
  HashHandle hash(provider);
  for (const std::string_view part : parts) {
    // BCryptHashData takes a ULONG length: feed long parts in pieces.
    std::string_view rest = part;
    while (!rest.empty()) {
      // Pieces are at most 1 GiB, so the cast to ULONG below loses nothing; a part of 2.5 GiB goes
      // in as 1, 1 and 0.5 GiB.
      const std::size_t size = std::min<std::size_t>(rest.size(), 1u << 30);
      auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data()));
      if (!succeeded(BCryptHashData(hash.get(), data, static_cast<ULONG>(size), 0)))
        throw std::runtime_error("SHA-256 failed: BCryptHashData");
      rest.remove_prefix(size);
    }
  }
  Sha256Digest digest{};
  if (!succeeded(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0)))
    throw std::runtime_error("SHA-256 failed: BCryptFinishHash");
  return digest;
}

std::vector<std::uint8_t> secure_random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    const ULONG size = static_cast<ULONG>(std::min<std::size_t>(count - filled, 1u << 30));
    // The null algorithm handle is valid only together with the flag that selects the system's
    // preferred generator.
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes.data() + filled, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!succeeded(status))
      throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
    filled += size;
  }
  return bytes;
}

}  // namespace tds

#endif
