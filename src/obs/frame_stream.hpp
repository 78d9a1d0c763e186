#pragma once

#include <functional>
#include <opencv2/core/mat.hpp>

namespace tds {

/// An endless sequence of full frames (8-bit BGR, empty when undecodable); each call grabs the
/// next one synchronously and throws when the grab fails.
using FrameStream = std::function<cv::Mat()>;

}  // namespace tds
