#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <span>
#include <vector>

namespace tds {

/// Decodes PNG or JPEG bytes into three 8-bit channels in blue-green-red order (an alpha channel
/// is dropped); empty when the bytes are not a picture.
cv::Mat decode_picture(std::span<const std::uint8_t> bytes);

/// Decodes like `decode_picture`, and hands back the previous picture again when the bytes are the
/// same as the previous call's (a window that stands still gives the same JPEG again and again).
/// The picture is shared with the decoder: read it, never write into it.
class PictureDecoder {
 public:
  cv::Mat decode(std::span<const std::uint8_t> bytes);

 private:
  std::vector<std::uint8_t> bytes_;
  cv::Mat picture_;
};

/// True if every sample of `picture` is 0, or every sample is 255. Compares exactly and stops at
/// the first sample that rules both out; an empty picture is not blank.
bool is_blank(const cv::Mat& picture);

}  // namespace tds
