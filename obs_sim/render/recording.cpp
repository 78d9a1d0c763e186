#include "recording.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <string>

#include "recording_truth.hpp"

namespace obs_sim {
namespace {

// A jump ahead of at most this many frames reads through them instead of seeking: FFmpeg's
// seek decodes from up to 16 frames before the target anyway, and OpenCV's MJPEG reader skips
// frames without decoding them.
constexpr int READ_ON_LIMIT = 16;
// Tolerance for t * fps landing just below a whole frame through rounding.
constexpr double FRAME_EPSILON = 1e-6;
constexpr double NEVER = std::numeric_limits<double>::infinity();

cv::Mat fit(const cv::Mat& frame, cv::Size size) {
  cv::Mat bgr = frame;
  if (frame.channels() == 1) cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
  if (frame.channels() == 4) cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
  if (bgr.size() == size) return bgr.clone();
  const bool shrinking = size.width <= bgr.cols && size.height <= bgr.rows;
  cv::Mat out;
  cv::resize(bgr, out, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

cv::Rect2d scaled(const cv::Rect2d& r, double sx, double sy) {
  return {r.x * sx, r.y * sy, r.width * sx, r.height * sy};
}

// One pass of the track in window pixels: panels shown after the video's end dropped, text
// completed after it never complete, and the end of the video as the latest leaving when
// looping (the held last frame keeps the rest on screen otherwise).
std::vector<PanelTruth> window_panels(std::vector<PanelTruth> panels, cv::Size video,
                                      cv::Size window, double duration, bool loop) {
  const double sx = static_cast<double>(window.width) / video.width;
  const double sy = static_cast<double>(window.height) / video.height;
  std::erase_if(panels, [&](const PanelTruth& p) { return p.shown_at >= duration; });
  for (std::size_t i = 0; i < panels.size(); ++i) {
    auto& p = panels[i];
    p.index = static_cast<int>(i);
    if (p.complete_at >= duration) p.complete_at = NEVER;
    if (p.left_at >= duration) p.left_at = loop ? duration : NEVER;
    p.box = scaled(p.box, sx, sy);
    for (auto& line : p.lines) line = scaled(line, sx, sy);
  }
  return panels;
}

}  // namespace

Recording::Recording(const std::filesystem::path& video, bool loop, cv::Size size)
    : size_(size), loop_(loop) {
  const std::string name = video.string();
  if (!std::filesystem::is_regular_file(video))
    throw std::invalid_argument("recording \"path\": no such file " + name);
  capture_ = std::make_unique<cv::VideoCapture>(name, cv::CAP_FFMPEG);
  if (!capture_->isOpened())
    throw std::invalid_argument("recording \"path\": cannot open " + name + " as a video");
  fps_ = capture_->get(cv::CAP_PROP_FPS);
  const double count = capture_->get(cv::CAP_PROP_FRAME_COUNT);
  const cv::Size video_size(static_cast<int>(capture_->get(cv::CAP_PROP_FRAME_WIDTH)),
                            static_cast<int>(capture_->get(cv::CAP_PROP_FRAME_HEIGHT)));
  if (!(count >= 1) || count > std::numeric_limits<int>::max() || video_size.empty())
    throw std::invalid_argument("recording \"path\": " + name + " has no frames");
  if (!(fps_ > 0) || !std::isfinite(fps_))
    throw std::invalid_argument("recording \"path\": " + name + " has no frame rate");
  frame_count_ = static_cast<int>(count);
  next_frame_ = 0;
  // MJPG in AVI is decoded by OpenCV's own reader, which seeks straight to a frame (FFmpeg's
  // seek decodes from up to 16 frames before it), unless it sees fewer frames: it reads only
  // the first gigabyte of a larger AVI.
  auto mjpeg = std::make_unique<cv::VideoCapture>(name, cv::CAP_OPENCV_MJPEG);
  if (mjpeg->isOpened() && mjpeg->get(cv::CAP_PROP_FRAME_COUNT) == count)
    capture_ = std::move(mjpeg);

  const auto track = truth_track_path(video);
  if (std::filesystem::exists(track))
    panels_ = window_panels(read_truth_track(track), video_size, size, duration(), loop);
}

Recording::~Recording() = default;

int Recording::frame_at(double t) const {
  const double frame = std::floor(std::max(t, 0.0) * fps_ + FRAME_EPSILON);
  if (loop_) return static_cast<int>(std::fmod(frame, frame_count_));
  return static_cast<int>(std::min(frame, frame_count_ - 1.0));
}

cv::Mat Recording::render(double t) const {
  const int index = frame_at(t);
  if (index != picture_index_) {
    // A frame that cannot be decoded shows the picture before it (black at first).
    if (const cv::Mat frame = decode(index); !frame.empty())
      picture_ = fit(frame, size_);
    else if (picture_.empty())
      picture_ = cv::Mat::zeros(size_, CV_8UC3);
    picture_index_ = index;
  }
  return picture_.clone();
}

cv::Mat Recording::decode(int index) const {
  if (!next_frame_ || index < *next_frame_ || index > *next_frame_ + READ_ON_LIMIT) {
    capture_->set(cv::CAP_PROP_POS_FRAMES, index);
    next_frame_ = index;
  }
  cv::Mat frame;
  for (; *next_frame_ <= index; ++*next_frame_) {
    if (!(*next_frame_ < index ? capture_->grab() : capture_->read(frame))) {
      next_frame_.reset();
      return {};
    }
  }
  return frame;
}

std::vector<PanelTruth> Recording::panels_until(double t) const {
  std::vector<PanelTruth> shown;
  if (panels_.empty()) return shown;
  const int per_pass = static_cast<int>(panels_.size());
  for (int pass = 0; pass == 0 || loop_; ++pass) {
    const double start = pass * duration();
    if (start >= t) break;
    for (const auto& panel : panels_) {
      if (start + panel.shown_at >= t) break;
      PanelTruth p = panel;
      p.index = pass * per_pass + panel.index;
      p.shown_at += start;
      p.complete_at += start;
      p.left_at += start;
      shown.push_back(std::move(p));
    }
  }
  return shown;
}

std::unique_ptr<WindowContent> make_recording(const boost::json::object& description,
                                              cv::Size size) {
  for (const auto& field : description)
    if (field.key() != "kind" && field.key() != "path" && field.key() != "loop")
      throw std::invalid_argument("recording content has no \"" + std::string(field.key()) + "\"");
  const auto* path = description.if_contains("path");
  if (path == nullptr || !path->is_string())
    throw std::invalid_argument("recording content needs a \"path\"");
  const auto* loop = description.if_contains("loop");
  if (loop != nullptr && !loop->is_bool())
    throw std::invalid_argument("recording \"loop\" needs true or false");
  return std::make_unique<Recording>(std::string(path->as_string()),
                                     loop == nullptr || loop->as_bool(), size);
}

}  // namespace obs_sim
