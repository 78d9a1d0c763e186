#include "service_e2e/scene_frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "render/scale.hpp"
#include "render/window_content.hpp"
#include "screenshot.hpp"

namespace tds::bench {
namespace {

constexpr std::size_t CACHE_LIMIT = 32;

}  // namespace

SceneFrames::SceneFrames(const boost::json::object& content, cv::Size window_size,
                         cv::Size frame_size)
    : content_(obs_sim::make_window_content(content, window_size)), frame_size_(frame_size) {}

SceneFrames::~SceneFrames() = default;

const cv::Mat& SceneFrames::at(double t) {
  // The stand-in draws a window once per time step, at the step's start.
  constexpr double STEP = obs_sim::ScreenshotMaker::QUANTUM;
  const auto index = static_cast<long long>(std::floor(t / STEP));
  if (const auto it = cache_.find(index); it != cache_.end()) return it->second;
  if (cache_.size() >= CACHE_LIMIT) cache_.erase(cache_.begin());
  return cache_[index] = obs_sim::scale_picture(content_->render(static_cast<double>(index) * STEP),
                                                frame_size_);
}

std::optional<FrameGrab> identify_frame(SceneFrames& frames, const std::vector<FrameGrab>& grabs,
                                        double wall, const cv::Mat& screenshot, cv::Rect region,
                                        double lookback) {
  region &= cv::Rect(0, 0, screenshot.cols, screenshot.rows);
  if (region.empty()) region = cv::Rect(0, 0, screenshot.cols, screenshot.rows);
  std::optional<FrameGrab> best;
  double best_diff = std::numeric_limits<double>::infinity();
  for (const auto& grab : grabs) {
    if (grab.wall > wall || grab.wall < wall - lookback) continue;
    const cv::Mat& picture = frames.at(grab.t);
    if (picture.size() != screenshot.size()) continue;
    const double diff = cv::norm(picture(region), screenshot(region), cv::NORM_L2SQR);
    if (diff <= best_diff) {  // on a tie the later grab, as the reports come at the end of a pass
      best_diff = diff;
      best = grab;
    }
  }
  return best;
}

}  // namespace tds::bench
