#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

namespace obs_sim {

/// A scene background of `size` made from `seed`: gradients, soft and sharp shapes, sometimes
/// a character figure, and noise. 8-bit BGR.
cv::Mat make_background(uint64_t seed, cv::Size size);

}  // namespace obs_sim
