#include "service_e2e/scene_frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "render/scale.hpp"
#include "render/visual_novel.hpp"
#include "render/window_content.hpp"
#include "screenshot.hpp"

namespace tds::bench {
namespace {

constexpr std::size_t CACHE_LIMIT = 32;
// The stand-in draws a window once per time step, at the step's start.
constexpr double STEP = obs_sim::ScreenshotMaker::QUANTUM;

double step_start(double t) {
  return std::floor(t / STEP) * STEP;
}

// The lines of `panel` at `t` when its text types evenly, by width, from showing to completion.
void add_typed_lines(const obs_sim::PanelTruth& panel, double t, std::vector<cv::Rect2d>& lines) {
  // A `left_at` that is not after `shown_at` is taken as no end, so such a panel stays on screen.
  if (t < panel.shown_at || (panel.left_at > panel.shown_at && t >= panel.left_at)) return;
  double total = 0;
  for (const auto& line : panel.lines) total += line.width;
  const double span = panel.complete_at - panel.shown_at;
  // `typed` is the width still to hand out, in window pixels. Halfway through lines of 300 and 200
  // px it starts at 250: the first line is cut to 250 and the second is left out.
  double typed = span > 0 ? total * std::clamp((t - panel.shown_at) / span, 0.0, 1.0) : total;
  for (const auto& line : panel.lines) {
    if (typed <= 0) break;
    lines.emplace_back(line.x, line.y, std::min(line.width, typed), line.height);
    typed -= line.width;
  }
}

}  // namespace

SceneFrames::SceneFrames(const boost::json::object& content, cv::Size window_size,
                         cv::Size frame_size)
    : content_(obs_sim::make_window_content(content, window_size)), frame_size_(frame_size) {}

// Defined here because the header only declares WindowContent, and deleting it through the
// unique_ptr needs the full type.
SceneFrames::~SceneFrames() = default;

const cv::Mat& SceneFrames::at(double t) {
  const auto index = static_cast<long long>(std::floor(t / STEP));
  if (const auto it = cache_.find(index); it != cache_.end()) return it->second;
  // Drops the earliest time step, not the least recently used one. A reference returned earlier
  // may die here, so callers must finish with it before asking for another picture.
  if (cache_.size() >= CACHE_LIMIT) cache_.erase(cache_.begin());
  return cache_[index] = obs_sim::scale_picture(content_->render(static_cast<double>(index) * STEP),
                                                frame_size_);
}

std::vector<cv::Rect2d> SceneFrames::text_lines_at(double t) const {
  t = step_start(t);
  std::vector<cv::Rect2d> lines;
  if (const auto* scene = dynamic_cast<const obs_sim::VisualNovelScene*>(content_.get())) {
    for (const auto& object : scene->objects_at(t))
      if (object.label == obs_sim::LABEL_LINE) lines.emplace_back(object.rect);
  } else {
    for (const auto& panel : content_->panels_until(t + STEP)) add_typed_lines(panel, t, lines);
  }
  const cv::Size window = content_->size();
  // The axes scale separately: a 1024x768 window in a 1280x720 frame gives 1.25 across and 0.9375
  // down.
  const double sx = static_cast<double>(frame_size_.width) / window.width;
  const double sy = static_cast<double>(frame_size_.height) / window.height;
  for (auto& line : lines)
    line = cv::Rect2d(line.x * sx, line.y * sy, line.width * sx, line.height * sy);
  return lines;
}

std::optional<FrameGrab> identify_frame(SceneFrames& frames, const std::vector<FrameGrab>& grabs,
                                        double wall, const cv::Mat& screenshot, cv::Rect region,
                                        double lookback) {
  // Clipping keeps the cut-outs below within the picture; a region wholly outside falls back to
  // the full screenshot.
  region &= cv::Rect(0, 0, screenshot.cols, screenshot.rows);
  if (region.empty()) region = cv::Rect(0, 0, screenshot.cols, screenshot.rows);
  std::optional<FrameGrab> best;
  double best_diff = std::numeric_limits<double>::infinity();
  for (const auto& grab : grabs) {
    if (grab.wall > wall || grab.wall < wall - lookback) continue;
    const cv::Mat& picture = frames.at(grab.t);
    // `cv::norm` needs equal sizes, so a grab whose picture has another size cannot be compared.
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
