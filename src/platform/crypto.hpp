#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tds {

/// A SHA-256 digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

/// SHA-256 of the parts joined end to end (OpenSSL on Linux, CNG's BCryptHash on Windows).
Sha256Digest sha256(std::initializer_list<std::string_view> parts);

/// `count` bytes from the operating system's secure random source (getrandom on Linux,
/// BCryptGenRandom on Windows). Throws std::system_error when it can't give them.
std::vector<std::uint8_t> secure_random_bytes(std::size_t count);

}  // namespace tds
