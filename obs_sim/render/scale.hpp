#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace obs_sim {

/// A window picture scaled to `size` as the stand-in's screenshots scale it (bilinear).
inline cv::Mat scale_picture(const cv::Mat& picture, cv::Size size) {
  if (picture.size() == size) return picture.clone();
  cv::Mat out;
  cv::resize(picture, out, size, 0, 0, cv::INTER_LINEAR);
  return out;
}

}  // namespace obs_sim
