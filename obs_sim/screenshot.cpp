/*
 * Produces the data URL for a screenshot request. ScreenshotMaker::take picks the moment, has the
 * window's content render it and scales the result, then encode_data_url compresses and
 * base64-encodes it. No state is shared between calls.
 */
#include "screenshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <vector>

#include "common/base64.hpp"
#include "render/scale.hpp"

namespace obs_sim {
namespace {

constexpr int DEFAULT_JPEG_QUALITY = 75;
// Qt leaves the level unset for quality -1, so libpng's defaults hold: zlib's default level and,
// for filtered rows, the filtered strategy.
constexpr int DEFAULT_PNG_LEVEL = 6;

// Qt's PNG writer maps a quality to a zlib level as (100 - quality) * 9 / 91.
int png_level(int quality) {
  // Integer division rounds down: quality 100 gives level 0, 50 gives 450 / 91 = 4 and 0 gives 9.
  // The cap at 100 keeps the level from going negative.
  return quality < 0 ? DEFAULT_PNG_LEVEL : (100 - std::min(quality, 100)) * 9 / 91;
}

}  // namespace

std::optional<ImageFormat> image_format_from_name(std::string_view name) {
  if (name == "png") return ImageFormat::PNG;
  if (name == "jpg") return ImageFormat::JPG;
  return std::nullopt;
}

std::string encode_data_url(const cv::Mat& picture, ImageFormat format, int quality) {
  std::vector<std::uint8_t> bytes;
  std::string url;
  if (format == ImageFormat::PNG) {
    const std::vector<int> params{cv::IMWRITE_PNG_COMPRESSION, png_level(quality),
                                  cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FILTERED};
    if (!cv::imencode(".png", picture, bytes, params))
      throw std::runtime_error("PNG encoding failed");
    url = "data:image/png;base64,";
  } else {
    const std::vector<int> params{cv::IMWRITE_JPEG_QUALITY,
                                  quality < 0 ? DEFAULT_JPEG_QUALITY : quality};
    if (!cv::imencode(".jpg", picture, bytes, params))
      throw std::runtime_error("JPEG encoding failed");
    url = "data:image/jpg;base64,";
  }
  url += tds::base64_encode(bytes);
  return url;
}

std::string ScreenshotMaker::take(const Desktop::Window* window, double t, ImageFormat format,
                                  cv::Size size, int quality, bool with_cursor) const {
  // The black picture is made at the requested size directly, so it needs no scaling.
  if (!window) return encode_data_url(cv::Mat(size, CV_8UC3, cv::Scalar::all(0)), format, quality);
  // Rounds down to a multiple of 1/30 s, so requests within one step show the same moment: t =
  // 0.05 is 1.5 steps and becomes 1/30.
  const double step_start = std::floor(t / QUANTUM) * QUANTUM;
  cv::Mat picture = window->content->render(step_start);
  // Painted before scaling, so the cursor shrinks or grows with the window, and at the same moment
  // as the picture.
  if (with_cursor) window->content->paint_system_cursor(picture, step_start);
  return encode_data_url(scale_picture(picture, size), format, quality);
}

}  // namespace obs_sim
