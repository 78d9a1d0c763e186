#pragma once

#include <cstdint>
#include <map>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "desktop.hpp"

namespace obs_sim {

enum class ImageFormat { PNG, JPG };

/// "png" or "jpg", the formats that GetSourceScreenshot takes.
std::optional<ImageFormat> image_format_from_name(std::string_view name);

/// Encodes `picture` as a data URL, "data:image/png;base64,..." or "data:image/jpg;base64,...".
/// `quality` runs from 0 (smallest) to 100 (best); -1 means JPEG quality 75 and a PNG stored
/// without compression, the fastest to write and to read, or with `once` (a picture encoded once
/// and sent often) the smallest PNG.
std::string encode_data_url(const cv::Mat& picture, ImageFormat format, int quality,
                            bool once = false);

/// Screenshots of windows. Time runs in steps of QUANTUM: within one step a window is rendered
/// once and each (format, size, quality) encoded once. A window whose picture is the same as at
/// the step of the previous request keeps its encoded answers; all-black pictures are encoded
/// once.
class ScreenshotMaker {
 public:
  static constexpr double QUANTUM = 1.0 / 30;

  /// What `window` shows at scene time `t` (all black for nullptr), scaled to `size`, as a
  /// data URL.
  const std::string& take(const Desktop::Window* window, double t, ImageFormat format,
                          cv::Size size, int quality);

 private:
  using Key = std::tuple<ImageFormat, int, int, int>;  // format, width, height, quality
  struct Shown {
    cv::Mat picture;
    std::map<Key, std::string> answers;
  };
  using Step = std::map<const Desktop::Window*, Shown>;

  std::int64_t quantum_ = -1;
  Step current_;   // what was shown in step `quantum_`
  Step previous_;  // in the step of the request before that
  std::map<Key, std::string> black_answers_;
};

}  // namespace obs_sim
