/*
 * Fills a buffer from the system's random source, with one CNG call on Windows and a getrandom
 * loop elsewhere. A failure throws, so a partly filled buffer is never returned.
 */
#include "platform/secure_random.hpp"

#include <system_error>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace tds {

std::vector<unsigned char> secure_random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
#ifdef _WIN32
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status))
    throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
#else
  std::size_t filled = 0;
  // getrandom may deliver less than asked or be interrupted by a signal, so the loop runs until
  // count bytes are in place.
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
#endif
  return bytes;
}

}  // namespace tds
