#pragma once

#include <opencv2/core.hpp>
#include <optional>

namespace tds::bench {

/// Where a crop lies in the frame it was cut from, and how well it fits there.
struct CropPlace {
  cv::Rect rect;             ///< in frame pixels
  double mean_abs_diff = 0;  ///< per sample at that place (JPEG noise only: a few levels)
};

/// Finds `crop` in `frame` (both 8-bit BGR, the crop an exact cut of the frame, each JPEG-coded
/// on its own): the place of least squared difference, searched at a quarter of the size and
/// refined at full size. Nothing when the crop is empty or larger than the frame.
std::optional<CropPlace> locate_crop(const cv::Mat& frame, const cv::Mat& crop);

}  // namespace tds::bench
