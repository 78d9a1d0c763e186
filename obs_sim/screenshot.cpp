#include "screenshot.hpp"

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "common/base64.hpp"

namespace obs_sim {
namespace {

constexpr int DEFAULT_JPEG_QUALITY = 75;
constexpr std::size_t MAX_BLACK_ANSWERS = 64;

}  // namespace

std::optional<ImageFormat> image_format_from_name(std::string_view name) {
  if (name == "png") return ImageFormat::png;
  if (name == "jpg") return ImageFormat::jpg;
  return std::nullopt;
}

std::string encode_data_url(const cv::Mat& picture, ImageFormat format, int quality) {
  std::vector<std::uint8_t> bytes;
  std::vector<int> params;
  std::string url;
  if (format == ImageFormat::png) {
    const int level = quality < 0 ? 1 : (100 - quality) * 9 / 100;
    params = {cv::IMWRITE_PNG_COMPRESSION, level};
    if (!cv::imencode(".png", picture, bytes, params))
      throw std::runtime_error("PNG encoding failed");
    url = "data:image/png;base64,";
  } else {
    params = {cv::IMWRITE_JPEG_QUALITY, quality < 0 ? DEFAULT_JPEG_QUALITY : quality};
    if (!cv::imencode(".jpg", picture, bytes, params))
      throw std::runtime_error("JPEG encoding failed");
    url = "data:image/jpg;base64,";
  }
  url += tds::base64_encode(bytes);
  return url;
}

const std::string& ScreenshotMaker::take(const Desktop::Window* window, double t,
                                         ImageFormat format, cv::Size size, int quality) {
  const Key key{window, format, size.width, size.height, quality};
  if (!window) {
    auto it = black_answers_.find(key);
    if (it == black_answers_.end()) {
      if (black_answers_.size() >= MAX_BLACK_ANSWERS) black_answers_.clear();
      const cv::Mat black(size, CV_8UC3, cv::Scalar::all(0));
      it = black_answers_.emplace(key, encode_data_url(black, format, quality)).first;
    }
    return it->second;
  }

  const auto quantum = static_cast<std::int64_t>(std::floor(t / QUANTUM));
  if (quantum != quantum_) {
    quantum_ = quantum;
    pictures_.clear();
    answers_.clear();
  }
  if (const auto it = answers_.find(key); it != answers_.end()) return it->second;

  auto picture = pictures_.find(window);
  if (picture == pictures_.end())
    picture =
        pictures_.emplace(window, window->content->render(static_cast<double>(quantum) * QUANTUM))
            .first;
  cv::Mat scaled;
  if (picture->second.size() == size)
    scaled = picture->second;
  else
    cv::resize(picture->second, scaled, size, 0, 0, cv::INTER_LINEAR);
  return answers_.emplace(key, encode_data_url(scaled, format, quality)).first->second;
}

}  // namespace obs_sim
