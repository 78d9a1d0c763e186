#include "text_detector/update_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace tds {
namespace {

/// Grey levels by which a pixel must differ from the previous update to count as changed: well
/// above JPEG noise, and above a background that changes behind a translucent box.
constexpr int CHANGE_LEVEL = 40;
/// Grey levels within which a changed pixel counts as back to a value it held before.
constexpr int RETURN_LEVEL = 12;
/// Changed pixels (of the half-size picture) from which a region counts as changed: less than a
/// full stop.
constexpr int CHANGED_PIXELS = 4;
/// Strength of an edge (grey levels between the lightest and the darkest pixel of a 3x3
/// neighbourhood) that text shows against its box.
constexpr int EDGE_LEVEL = 64;
/// Share of the inside of a box with strong edges from which it counts as readable.
constexpr double READABLE_SHARE = 0.004;
/// Part of the smaller side of a region left out all round when looking for something to read:
/// the box's own frame and border.
constexpr double READABLE_INSET = 0.12;

cv::Mat grey_half(const cv::Mat& frame) {
  cv::Mat grey, half;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, half, cv::Size((frame.cols + 1) / 2, (frame.rows + 1) / 2), 0, 0,
             cv::INTER_AREA);
  return half;
}

}  // namespace

void UpdatePictures::take(const cv::Mat& frame) {
  if (frame.size() != frame_size_) {
    pictures_.clear();
    frame_size_ = frame.size();
  }
  pictures_.push_front(grey_half(frame));
  if (pictures_.size() > PICTURE_HISTORY + 1) pictures_.pop_back();
}

cv::Rect UpdatePictures::to_picture(const Rect& region) const {
  if (pictures_.empty()) return {};
  const cv::Size size = pictures_.front().size();
  // Outward to whole pixels, within the picture; NaN counts as 0.
  const auto edge = [](double v, int limit, bool up) {
    const double scaled = up ? std::ceil(v / IMGSZ * limit) : std::floor(v / IMGSZ * limit);
    return scaled > 0 ? static_cast<int>(std::min<double>(scaled, limit)) : 0;
  };
  const int x = edge(region.x, size.width, false), y = edge(region.y, size.height, false);
  const int x2 = std::max(x, edge(region.x2, size.width, true));
  const int y2 = std::max(y, edge(region.y2, size.height, true));
  return cv::Rect(x, y, x2 - x, y2 - y);
}

bool UpdatePictures::changed(const Rect& region) const {
  if (pictures_.size() < 2) return true;
  const cv::Rect r = to_picture(region);
  if (r.empty()) return false;
  const cv::Mat now = pictures_[0](r);
  cv::Mat diff, fresh;
  cv::absdiff(now, pictures_[1](r), diff);
  fresh = diff > CHANGE_LEVEL;
  if (cv::countNonZero(fresh) < CHANGED_PIXELS) return false;
  for (std::size_t i = 2; i < pictures_.size(); ++i) {
    cv::absdiff(now, pictures_[i](r), diff);
    fresh &= diff > RETURN_LEVEL;
  }
  return cv::countNonZero(fresh) >= CHANGED_PIXELS;
}

bool UpdatePictures::readable(const Rect& region) const {
  cv::Rect r = to_picture(region);
  const int inset = static_cast<int>(std::min(r.width, r.height) * READABLE_INSET);
  r = cv::Rect(r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset);
  if (r.width < 3 || r.height < 3) return false;
  cv::Mat gradient;
  cv::morphologyEx(pictures_.front()(r), gradient, cv::MORPH_GRADIENT,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
  return cv::countNonZero(gradient > EDGE_LEVEL) >= READABLE_SHARE * r.area();
}

}  // namespace tds
