#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace obs_sim {

/// A window picture scaled to `size` as a screenshot scales it: area averaging when it shrinks,
/// bilinear otherwise.
inline cv::Mat scale_picture(const cv::Mat& picture, cv::Size size) {
  if (picture.size() == size) return picture.clone();
  cv::Mat out;
  const bool shrinks = size.width <= picture.cols && size.height <= picture.rows;
  cv::resize(picture, out, size, 0, 0, shrinks ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

}  // namespace obs_sim
