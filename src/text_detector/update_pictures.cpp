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
/// Pixels (of the half-size picture) around a change within which a change at a later update
/// counts as the same animation moving on.
constexpr int ANIMATION_REACH = 4;
/// Earlier updates whose changes count towards an animation: 0.8 s, so that the glyphs of a text
/// that has just been cleared do not hide the next text typed in their place.
constexpr std::size_t ANIMATION_UPDATES = 4;
/// Changed pixels (of the half-size picture) from which a region counts as changed: less than a
/// full stop.
constexpr int CHANGED_PIXELS = 4;
/// Model pixels at each side of a region that are not compared: about how far the model's box
/// reaches beyond the box drawn, where the scene around it shows (a background sliding behind a
/// translucent box changes there at full contrast).
constexpr double CHANGE_RIM = 5;
/// Part of a line's height by which its row reaches above and below it: the model's line box
/// strays by a few pixels; text does not change between the rows of its lines.
constexpr double LINE_ROW_REACH = 0.25;
/// Strength of an upright edge (a quarter of the horizontal Sobel response, about the grey
/// levels between neighbours) that text shows against its box.
constexpr int EDGE_LEVEL = 32;
/// Share of strong edges in the densest band of rows of a box's inside from which it counts as
/// readable. Over the stand-in's looks (bench/update_pictures: 30 scenes of each style) empty
/// boxes give at most 0.029 and boxes with their whole text 0.049 but for one in 1193 (0.009);
/// Ren'Py's held-out look, its box empty but for the speaker's name, at most 0.028.
constexpr double READABLE_SHARE = 0.035;
/// Parts of a region's width and height left out on each side when looking for something to
/// read: the box's own frame and border, and a name plate straddling its edge.
constexpr double READABLE_INSET_X = 0.03;
constexpr double READABLE_INSET_Y = 0.15;
/// The band of rows in which edges are counted, as a part of the inside's height.
constexpr int BAND_PARTS = 5;

/// Side (of the half-size picture) of the largest shape that counts as a mouse cursor moving
/// over a box: a system cursor of 32 pixels at 125 % in a 1080p frame.
constexpr int CURSOR_SIDE = 20;

/// A small shape moved on: the changed pixels that are new (within `arrived`) and those back at a
/// value they held before (`back`, where the shape was) each fit in a cursor's size, apart from
/// each other. Text that types on leaves nothing behind; typed where a text was cleared, the
/// strokes that return lie among the new ones.
bool shape_moved_on(const cv::Rect& arrived, const cv::Mat& back) {
  if (cv::countNonZero(back) < CHANGED_PIXELS) return false;
  const cv::Rect left = cv::boundingRect(back);
  const auto small = [](const cv::Rect& r) {
    return r.width <= CURSOR_SIDE && r.height <= CURSOR_SIDE;
  };
  const cv::Rect reach(arrived.x - ANIMATION_REACH, arrived.y - ANIMATION_REACH,
                       arrived.width + 2 * ANIMATION_REACH, arrived.height + 2 * ANIMATION_REACH);
  return small(arrived) && small(left) && (reach & left).empty();
}

cv::Mat grey_half(const cv::Mat& frame) {
  cv::Mat grey, half;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, half, cv::Size((frame.cols + 1) / 2, (frame.rows + 1) / 2), 0, 0,
             cv::INTER_AREA);
  return half;
}

/// `region` (model pixels) on a picture of `size`: outward to whole pixels, within the picture;
/// NaN counts as 0.
cv::Rect picture_rect(const Rect& region, cv::Size size) {
  const auto edge = [](double v, int limit, bool up) {
    const double scaled = up ? std::ceil(v / IMGSZ * limit) : std::floor(v / IMGSZ * limit);
    return scaled > 0 ? static_cast<int>(std::min<double>(scaled, limit)) : 0;
  };
  const int x = edge(region.x, size.width, false), y = edge(region.y, size.height, false);
  const int x2 = std::max(x, edge(region.x2, size.width, true));
  const int y2 = std::max(y, edge(region.y2, size.height, true));
  return cv::Rect(x, y, x2 - x, y2 - y);
}

/// The pixels of `region`'s picture (on a picture of `size`) that are compared: the rows of its
/// `lines` across its inside, or without lines its inside; never its rim. A mask of the region's
/// picture size.
cv::Mat zone_mask(const Rect& region, const std::vector<Rect>& lines, cv::Size size) {
  const cv::Rect r = picture_rect(region, size);
  const double rim_x = std::min(CHANGE_RIM, region.w / 4),
               rim_y = std::min(CHANGE_RIM, region.h / 4);
  const Rect inside(region.x + rim_x, region.y + rim_y, region.w - 2 * rim_x, region.h - 2 * rim_y);
  const cv::Rect within = picture_rect(inside, size) & r;
  cv::Mat zone = cv::Mat::zeros(r.size(), CV_8U);
  if (lines.empty()) zone(within - r.tl()) = 255;
  // Across the whole inside: the model's line box may lag behind the glyphs just typed.
  for (const Rect& line : lines) {
    const double reach = line.h * LINE_ROW_REACH;
    const cv::Rect row =
        picture_rect(Rect(inside.x, line.y - reach, inside.w, line.h + 2 * reach), size) & within;
    if (!row.empty()) zone(row - r.tl()) = 255;
  }
  return zone;
}

}  // namespace

void UpdatePictures::take(bool rested_between) {
  if (pass_.empty()) return;
  rested_between_ = rested_between;
  if (pass_.size() != picture_size_) {
    pictures_.clear();
    picture_size_ = pass_.size();
  }
  pictures_.push_front(pass_);
  if (pictures_.size() > PICTURE_HISTORY + 1) pictures_.pop_back();
}

cv::Rect UpdatePictures::to_picture(const Rect& region) const {
  return pictures_.empty() ? cv::Rect() : picture_rect(region, pictures_.front().size());
}

cv::Mat UpdatePictures::compared_zone(const Rect& region, const std::vector<Rect>& lines) const {
  return zone_mask(region, lines, pictures_.front().size());
}

void UpdatePictures::pass(const cv::Mat& frame) {
  pass_before_ = std::move(pass_);
  pass_ = grey_half(frame);
}

bool UpdatePictures::rested(const std::vector<ReadRegion>& regions) const {
  if (pass_before_.empty() || pass_before_.size() != pass_.size()) return false;
  cv::Mat diff;
  cv::absdiff(pass_, pass_before_, diff);
  const cv::Mat moved = diff > CHANGE_LEVEL;
  return std::none_of(regions.begin(), regions.end(), [&](const ReadRegion& read) {
    const cv::Rect r = picture_rect(read.region, pass_.size());
    return !r.empty() && cv::countNonZero(moved(r) & zone_mask(read.region, read.lines,
                                                               pass_.size())) >= CHANGED_PIXELS;
  });
}

bool UpdatePictures::changed(const Rect& region, const std::vector<Rect>& lines) const {
  if (pictures_.size() < 2) return true;
  const cv::Rect r = to_picture(region);
  if (r.empty()) return false;
  const cv::Mat now = pictures_[0](r);
  cv::Mat diff, fresh;
  cv::absdiff(now, pictures_[1](r), diff);
  const cv::Mat moved = (diff > CHANGE_LEVEL) & compared_zone(region, lines);
  if (cv::countNonZero(moved) < CHANGED_PIXELS) return false;
  fresh = moved.clone();
  for (std::size_t i = 2; i < pictures_.size(); ++i) {
    cv::absdiff(now, pictures_[i](r), diff);
    fresh &= diff > RETURN_LEVEL;
  }
  const cv::Mat back = moved & ~fresh;
  const cv::Rect arrived = cv::boundingRect(fresh);
  // A change beside a change of one of the updates before (ANIMATION_UPDATES) is an animation
  // moving on. Text that types on adds its glyphs beside the last ones, which this covers by a
  // few pixels only (the glyphs of one update reach further).
  cv::Mat near;
  for (std::size_t i = 1; i + 1 < pictures_.size() && i <= ANIMATION_UPDATES; ++i) {
    cv::absdiff(pictures_[i](r), pictures_[i + 1](r), diff);
    cv::dilate(diff > CHANGE_LEVEL, near, cv::Mat(), cv::Point(-1, -1), ANIMATION_REACH);
    fresh &= ~near;
  }
  return cv::countNonZero(fresh) >= CHANGED_PIXELS && !shape_moved_on(arrived, back);
}

KeptPicture UpdatePictures::keep(const Rect& region, const std::vector<Rect>& lines) const {
  if (pictures_.empty()) return {region, lines, {}, {}};
  return {region, lines, pictures_.front()(to_picture(region)).clone(), pictures_.front().size()};
}

bool UpdatePictures::still_shows(const KeptPicture& kept, const std::vector<Rect>& lines) const {
  if (pictures_.empty() || kept.pixels.empty() || kept.picture_size != pictures_.front().size())
    return false;
  // No allowance for an animation returning to a value it held: a blinking indicator counts as a
  // change, which costs at worst a report again, never one missed.
  cv::Mat diff;
  cv::absdiff(pictures_.front()(to_picture(kept.region)), kept.pixels, diff);
  return cv::countNonZero((diff > CHANGE_LEVEL) & compared_zone(kept.region, lines)) <
         CHANGED_PIXELS;
}

bool UpdatePictures::readable(const Rect& region) const {
  return edge_share(region) >= READABLE_SHARE;
}

double UpdatePictures::edge_share(const Rect& region) const {
  cv::Rect r = to_picture(region);
  const int inset_x = static_cast<int>(r.width * READABLE_INSET_X);
  const int inset_y = static_cast<int>(r.height * READABLE_INSET_Y);
  r = cv::Rect(r.x + inset_x, r.y + inset_y, r.width - 2 * inset_x, r.height - 2 * inset_y);
  if (r.width < 3 || r.height < 3) return 0;
  // Across the rows only: glyphs are full of upright strokes, a frame's long lines are not.
  cv::Mat dx, gradient;
  cv::Sobel(pictures_.front()(r), dx, CV_16S, 1, 0, 3);
  cv::convertScaleAbs(dx, gradient, 0.25);
  // Text gathers its edges in rows; a background seen through the box spreads them.
  cv::Mat rows;
  cv::reduce(gradient > EDGE_LEVEL, rows, 1, cv::REDUCE_SUM, CV_32S);
  const int band = std::max(2, r.height / BAND_PARTS);
  double best = 0, sum = 0;
  for (int y = 0; y < rows.rows; ++y) {
    sum += rows.at<int>(y) / 255.0;
    if (y >= band) sum -= rows.at<int>(y - band) / 255.0;
    best = std::max(best, sum);
  }
  return best / (static_cast<double>(std::min(band, rows.rows)) * r.width);
}

}  // namespace tds
