/*
 * Renders windows and encodes them as data URLs, reusing work within a time step and across equal
 * pictures. take answers a missing window from a cache of black pictures; otherwise it renders the
 * window at most once per step and encodes only the combinations not yet held. The string it
 * returns lives in these caches, so a later call may drop it.
 */
#include "screenshot.hpp"

#include <cmath>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <vector>

#include "common/base64.hpp"
#include "render/scale.hpp"

namespace obs_sim {
namespace {

constexpr int DEFAULT_JPEG_QUALITY = 75;
constexpr std::size_t MAX_BLACK_ANSWERS = 64;

bool same_picture(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  // memcmp is valid only when neither picture has gaps between its rows; otherwise the largest
  // difference has to be 0.
  if (a.isContinuous() && b.isContinuous())
    return std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
  return cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

std::optional<ImageFormat> image_format_from_name(std::string_view name) {
  if (name == "png") return ImageFormat::PNG;
  if (name == "jpg") return ImageFormat::JPG;
  return std::nullopt;
}

std::string encode_data_url(const cv::Mat& picture, ImageFormat format, int quality, bool once) {
  std::vector<std::uint8_t> bytes;
  std::vector<int> params;
  std::string url;
  if (format == ImageFormat::PNG) {
    // Higher quality means less compression: 100 gives level 0, 50 gives 50 * 9 / 100 = 4, and 0
    // gives 9.
    const int level = quality >= 0 ? (100 - quality) * 9 / 100 : once ? 9 : 0;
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
  const Key key{format, size.width, size.height, quality};
  if (!window) {
    auto it = black_answers_.find(key);
    if (it == black_answers_.end()) {
      if (black_answers_.size() >= MAX_BLACK_ANSWERS) black_answers_.clear();
      const cv::Mat black(size, CV_8UC3, cv::Scalar::all(0));
      it = black_answers_.emplace(key, encode_data_url(black, format, quality, true)).first;
    }
    return it->second;
  }

  // For example, t = 0.05 falls in step 1 and is rendered as of 1/30 s, like the other times in
  // that step.
  const auto quantum = static_cast<std::int64_t>(std::floor(t / QUANTUM));
  if (quantum != quantum_) {
    quantum_ = quantum;
    // This is the step of the last request that had a window, however long ago, not necessarily
    // quantum - 1.
    previous_ = std::move(current_);
    current_.clear();
  }
  Shown& shown = current_[window];
  if (shown.picture.empty()) {
    shown.picture = window->content->render(static_cast<double>(quantum) * QUANTUM);
    // The unscaled pictures are compared, so when they match, the old answers hold for whatever
    // size they were made.
    const auto before = previous_.find(window);
    if (before != previous_.end() && same_picture(before->second.picture, shown.picture))
      shown.answers = std::move(before->second.answers);
  }
  auto answer = shown.answers.find(key);
  if (answer == shown.answers.end())
    answer = shown.answers
                 .emplace(key, encode_data_url(scale_picture(shown.picture, size), format, quality))
                 .first;
  return answer->second;
}

}  // namespace obs_sim
