#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tds {

/// A picture's size in pixels, as its header gives it.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The size that a PNG (its IHDR chunk) or a baseline or progressive JPEG (its first start-of-frame
/// segment) declares, read without decoding anything; nothing when `bytes` are neither, are cut
/// short before the size, or declare a width or height of 0.
std::optional<PictureSize> picture_size(std::span<const std::uint8_t> bytes);

}  // namespace tds
