#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop.hpp"

namespace obs_sim {

enum class ImageFormat { PNG, JPG };

/// "png" or "jpg", the formats that GetSourceScreenshot takes.
std::optional<ImageFormat> image_format_from_name(std::string_view name);

/// Encodes `picture` as a data URL, "data:image/png;base64,..." or "data:image/jpg;base64,...",
/// as obs-websocket's QImage::save does: `quality` runs from 0 (smallest) to 100 (best); -1 is
/// Qt's default, JPEG quality 75 and PNG at libpng's default zlib level 6.
std::string encode_data_url(const cv::Mat& picture, ImageFormat format, int quality);

/// Screenshots of windows, each rendered, scaled and encoded afresh as OBS does: nothing is kept
/// from one request to the next. Pictures are taken at the start of the current step of QUANTUM.
class ScreenshotMaker {
 public:
  static constexpr double QUANTUM = 1.0 / 30;

  /// What `window` shows at scene time `t` (all black for nullptr), with the system's mouse
  /// cursor over it if `with_cursor`, scaled to `size`, as a data URL.
  std::string take(const Desktop::Window* window, double t, ImageFormat format, cv::Size size,
                   int quality, bool with_cursor) const;
};

}  // namespace obs_sim
