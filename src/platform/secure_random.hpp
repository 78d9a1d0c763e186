#pragma once

#include <cstddef>
#include <vector>

namespace tds {

/// `count` bytes from the operating system's cryptographically secure source (getrandom on
/// Linux, BCryptGenRandom on Windows). Throws std::system_error when the source fails.
std::vector<unsigned char> secure_random_bytes(std::size_t count);

}  // namespace tds
