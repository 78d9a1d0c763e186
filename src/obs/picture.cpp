/*
 * Turns encoded image bytes into OpenCV matrices and tests whether a matrix is flat 0 or 255. The
 * decoder keeps the last input beside its picture, so repeated input costs a comparison, not a
 * decode. Failed decodes come back as empty matrices, which the blank test answers with false.
 */
#include "obs/picture.hpp"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace tds {

cv::Mat decode_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // This header borrows the caller's bytes without copying; the const_cast is only there because
  // cv::Mat takes a mutable pointer.
  const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U,
                       const_cast<std::uint8_t*>(bytes.data()));
  try {
    return cv::imdecode(buffer, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};
  }
}

cv::Mat PictureDecoder::decode(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() && std::ranges::equal(bytes, bytes_)) return picture_;
  picture_ = decode_picture(bytes);
  // Stored after a failed decode too, so the same bad bytes give the empty picture again without
  // another attempt.
  bytes_.assign(bytes.begin(), bytes.end());
  return picture_;
}

bool is_blank(const cv::Mat& picture) {
  if (picture.empty() || picture.depth() != CV_8U) return false;
  // All samples must equal the first one, and that one must be 0 or 255.
  const std::uint8_t first = *picture.ptr<std::uint8_t>(0);
  if (first != 0 && first != 255) return false;
  const std::size_t row_size = static_cast<std::size_t>(picture.cols) * picture.channels();
  constexpr std::size_t BLOCK = 64;
  for (int r = 0; r < picture.rows; ++r) {
    const std::uint8_t* p = picture.ptr<std::uint8_t>(r);
    std::size_t i = 0;
    // Differences are gathered without a branch and tested once per block; a row of 100 samples
    // takes one block, then 36 single steps.
    for (; i + BLOCK <= row_size; i += BLOCK) {
      std::uint8_t differs = 0;
      for (std::size_t k = 0; k < BLOCK; ++k) differs |= p[i + k] ^ first;
      if (differs) return false;
    }
    for (; i < row_size; ++i)
      if (p[i] != first) return false;
  }
  return true;
}

}  // namespace tds
