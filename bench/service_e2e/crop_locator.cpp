/*
 * Finds where a crop lies in a frame by matching grey pictures, first at quarter scale, then at
 * full resolution around that hit. Any crop that fits gets a place, even one not taken from the
 * frame. The returned colour difference tells how good the match is.
 */
#include "service_e2e/crop_locator.hpp"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace tds::bench {
namespace {

constexpr int COARSE = 4;           // scale-down factor of the first search
constexpr int REFINE = 2 * COARSE;  // pixels searched around the coarse place

// Top-left corner of the least squared difference of `templ` over `image`.
cv::Point best_match(const cv::Mat& image, const cv::Mat& templ) {
  cv::Mat scores;
  cv::matchTemplate(image, templ, scores, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, nullptr, &at, nullptr);
  return at;
}

}  // namespace

std::optional<CropPlace> locate_crop(const cv::Mat& frame, const cv::Mat& crop) {
  if (crop.empty() || crop.cols > frame.cols || crop.rows > frame.rows) return std::nullopt;
  cv::Mat frame_gray, crop_gray;
  cv::cvtColor(frame, frame_gray, cv::COLOR_BGR2GRAY);
  cv::cvtColor(crop, crop_gray, cv::COLOR_BGR2GRAY);

  cv::Rect window(0, 0, frame.cols, frame.rows);
  // With a side under 16 pixels the shrunken crop would keep fewer than 4, so the whole frame is
  // searched at full resolution.
  if (crop.cols >= 4 * COARSE && crop.rows >= 4 * COARSE) {
    cv::Mat frame_small, crop_small;
    cv::resize(frame_gray, frame_small, {}, 1.0 / COARSE, 1.0 / COARSE, cv::INTER_AREA);
    cv::resize(crop_gray, crop_small, {}, 1.0 / COARSE, 1.0 / COARSE, cv::INTER_AREA);
    const cv::Point coarse = best_match(frame_small, crop_small) * COARSE;
    // A coarse x of 25 becomes 100, so the window starts at 92; clipping keeps it inside the
    // frame.
    window = cv::Rect(coarse.x - REFINE, coarse.y - REFINE, crop.cols + 2 * REFINE,
                      crop.rows + 2 * REFINE) &
             cv::Rect(0, 0, frame.cols, frame.rows);
  }
  // The match is relative to the window, so its corner is added back.
  const cv::Point at = best_match(frame_gray(window), crop_gray) + window.tl();
  const cv::Rect rect(at, crop.size());
  cv::Mat diff;
  cv::absdiff(frame(rect), crop, diff);
  // Averaged over pixels and the three channels; 0 means identical.
  const cv::Scalar mean = cv::mean(diff);
  return CropPlace{rect, (mean[0] + mean[1] + mean[2]) / 3};
}

}  // namespace tds::bench
