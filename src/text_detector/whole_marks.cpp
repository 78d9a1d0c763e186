#include "text_detector/whole_marks.hpp"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace tds {
namespace {

// Canny's thresholds on 8-bit grey: glyphs and rims against their ground pass, a JPEG's ringing
// and a soft gradient do not.
constexpr double EDGE_LOW = 60;
constexpr double EDGE_HIGH = 150;
// Pixels kept above a mark's outermost outline, where its ink still fades out.
constexpr int MARK_PAD = 2;

}  // namespace

cv::Rect whole_marks(const cv::Mat& frame, cv::Rect region, int margin, int reach) {
  const cv::Rect whole(0, 0, frame.cols, frame.rows);
  region &= whole;
  if (region.empty()) return {};
  const cv::Rect crop = cv::Rect(region.x - margin, region.y - margin, region.width + 2 * margin,
                                 region.height + 2 * margin) &
                        whole;
  // The band from `reach` pixels above the crop to as far below the region's top, across the
  // crop's width.
  const int band_top = std::max(crop.y - reach, 0);
  const cv::Rect band =
      cv::Rect(crop.x, band_top, crop.width, std::min(region.y + reach, frame.rows) - band_top);
  if (reach <= 0 || band.empty()) return crop;
  cv::Mat grey = frame(band), edges;
  if (frame.channels() == 3) cv::cvtColor(frame(band), grey, cv::COLOR_BGR2GRAY);
  if (frame.channels() == 4) cv::cvtColor(frame(band), grey, cv::COLOR_BGRA2GRAY);
  cv::Canny(grey, edges, EDGE_LOW, EDGE_HIGH);
  // one pixel of dilation joins the broken outline of an antialiased stroke
  cv::dilate(edges, edges, cv::Mat());
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(edges, labels, stats, centroids, 8, CV_32S);
  int top = crop.y;
  for (int i = 1; i < n; ++i) {
    const int mark_top = band.y + stats.at<int>(i, cv::CC_STAT_TOP);
    const int mark_bottom = mark_top + stats.at<int>(i, cv::CC_STAT_HEIGHT);
    // across the region's top, and not touching the band's top: it may go on above it
    if (mark_top < region.y && mark_bottom > region.y && mark_top > band.y)
      top = std::min(top, mark_top - MARK_PAD);
  }
  top = std::max(top, 0);
  return cv::Rect(crop.x, top, crop.width, crop.br().y - top);
}

}  // namespace tds
