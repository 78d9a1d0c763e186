#include "obs/picture_header.hpp"

#include <algorithm>
#include <array>

namespace tds {
namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 4> IHDR = {'I', 'H', 'D', 'R'};

std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

std::optional<PictureSize> sized(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PictureSize{width, height};
}

// The signature, then the IHDR chunk: length 13, type, width, height.
std::optional<PictureSize> png_size(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 24 || big_endian(bytes, 8, 4) != 13 ||
      !std::equal(IHDR.begin(), IHDR.end(), bytes.begin() + 12))
    return std::nullopt;
  return sized(big_endian(bytes, 16, 4), big_endian(bytes, 20, 4));
}

// Start-of-frame markers: 0xC0 to 0xCF except DHT (0xC4), JPG (0xC8) and DAC (0xCC).
bool is_start_of_frame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Follows the segments from SOI as the decoder does, by their lengths, up to the first start of
// frame; markers without a segment (RSTn, TEM) are stepped over.
std::optional<PictureSize> jpeg_size(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;
  for (;;) {
    if (at >= bytes.size() || bytes[at] != 0xFF) return std::nullopt;
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) return std::nullopt;
    const std::uint8_t marker = bytes[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // Stuffing, a second SOI, the image's end or its scan before any frame: no size.
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (bytes.size() - at < 2) return std::nullopt;
    const std::size_t length = big_endian(bytes, at, 2);
    if (length < 2) return std::nullopt;
    if (is_start_of_frame(marker)) {
      // Sample precision, then height and width.
      if (length < 7 || bytes.size() - at < 7) return std::nullopt;
      return sized(big_endian(bytes, at + 5, 2), big_endian(bytes, at + 3, 2));
    }
    if (bytes.size() - at < length) return std::nullopt;
    at += length;
  }
}

}  // namespace

std::optional<PictureSize> picture_size(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= PNG_SIGNATURE.size() &&
      std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin()))
    return png_size(bytes);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpeg_size(bytes);
  return std::nullopt;
}

}  // namespace tds
