#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <opencv2/core/mat.hpp>
#include <stdexcept>

namespace tds {

/// An endless sequence of full frames (8-bit BGR, empty when undecodable); each call grabs the
/// next one. Throws FrameUnavailable when a frame can't be had for now, anything else when the
/// source is gone.
using FrameStream = std::function<boost::asio::awaitable<cv::Mat>()>;

/// No frame this time, for a reason that may pass (the capture is being rebuilt, the source
/// answered late).
class FrameUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tds
