#pragma once

#include <cstddef>
#include <cstring>
#include <opencv2/core/mat.hpp>

namespace tds {

/// `a` is not empty and holds the same pixels as `b`: size, type and every byte. Stops at the
/// first row that differs.
inline bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || a.size != b.size || a.type() != b.type()) return false;
  if (a.isContinuous() && b.isContinuous())
    return std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
  const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
  for (int r = 0; r < a.rows; ++r)
    if (std::memcmp(a.ptr(r), b.ptr(r), row_bytes) != 0) return false;
  return true;
}

}  // namespace tds
