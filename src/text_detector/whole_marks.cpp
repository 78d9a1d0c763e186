#include "text_detector/whole_marks.hpp"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace tds {
namespace {

// Canny's thresholds on 8-bit grey: glyphs and rims against their ground pass, a JPEG's ringing
// and a soft gradient do not.
constexpr double EDGE_LOW = 60;
constexpr double EDGE_HIGH = 150;
// Pixels kept beyond a mark's outermost outline, where its ink still fades out.
constexpr int MARK_PAD = 2;

/// The connected outlines of `grey` inside `band` (a region of it), each as its bounding box in
/// `grey`'s pixels.
std::vector<cv::Rect> marks_in(const cv::Mat& grey, const cv::Rect& band) {
  cv::Mat edges;
  cv::Canny(grey(band), edges, EDGE_LOW, EDGE_HIGH);
  // one pixel of dilation joins the broken outline of an antialiased stroke
  cv::dilate(edges, edges, cv::Mat());
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(edges, labels, stats, centroids, 8, CV_32S);
  std::vector<cv::Rect> marks;
  for (int i = 1; i < n; ++i)
    marks.emplace_back(band.x + stats.at<int>(i, cv::CC_STAT_LEFT),
                       band.y + stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
  return marks;
}

/// A stretch [lo, hi) along one axis.
struct Span {
  int lo;
  int hi;
};

/// One side of a crop: where its edge lies along the axis across it, and which way is out.
struct Side {
  bool vertical;    ///< the top or bottom edge, moving along y
  bool outward_up;  ///< out is towards lower coordinates: the top or left edge
};

Span along(const cv::Rect& r, bool vertical) {
  return vertical ? Span{r.y, r.br().y} : Span{r.x, r.br().x};
}

/// Where `side`'s edge of `crop` goes to take in the marks that cross the same edge of `region`
/// (which `crop` holds) and end within `reach` beyond `crop`.
int moved_edge(const cv::Mat& grey, const cv::Rect& region, const cv::Rect& crop, Side side,
               int reach) {
  const Span inner = along(region, side.vertical), outer = along(crop, side.vertical);
  const Span lengthwise = along(crop, !side.vertical);
  const int edge = side.outward_up ? inner.lo : inner.hi;
  const int crop_edge = side.outward_up ? outer.lo : outer.hi;
  const int limit = side.vertical ? grey.rows : grey.cols;
  const Span band = side.outward_up
                        ? Span{std::max(crop_edge - reach, 0), std::min(edge + reach, limit)}
                        : Span{std::max(edge - reach, 0), std::min(crop_edge + reach, limit)};
  const cv::Rect band_rect =
      side.vertical
          ? cv::Rect(lengthwise.lo, band.lo, lengthwise.hi - lengthwise.lo, band.hi - band.lo)
          : cv::Rect(band.lo, lengthwise.lo, band.hi - band.lo, lengthwise.hi - lengthwise.lo);
  int moved = crop_edge;
  if (band_rect.empty()) return moved;
  for (const cv::Rect& mark : marks_in(grey, band_rect)) {
    const Span m = along(mark, side.vertical);
    if (m.lo >= edge || m.hi <= edge) continue;  // on one side of the region's edge only
    if (side.outward_up) {
      // a mark touching the band's outer side may go on beyond it, unless the frame ends there
      if (m.lo > band.lo || band.lo == 0) moved = std::min(moved, m.lo - MARK_PAD);
    } else if (m.hi < band.hi || band.hi == limit) {
      moved = std::max(moved, m.hi + MARK_PAD);
    }
  }
  return std::clamp(moved, 0, limit);
}

}  // namespace

cv::Rect whole_marks(const cv::Mat& frame, cv::Rect region, int margin, int reach) {
  const cv::Rect whole(0, 0, frame.cols, frame.rows);
  region &= whole;
  if (region.empty()) return {};
  const cv::Rect crop = cv::Rect(region.x - margin, region.y - margin, region.width + 2 * margin,
                                 region.height + 2 * margin) &
                        whole;
  if (reach <= 0) return crop;
  cv::Mat grey = frame;
  if (frame.channels() == 3) cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  if (frame.channels() == 4) cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
  // Each side looks at a band from `reach` pixels inside the region's edge to as far beyond the
  // crop's, along the crop's length; the sides move independently of one another.
  const int top = moved_edge(grey, region, crop, {true, true}, reach);
  const int bottom = moved_edge(grey, region, crop, {true, false}, reach);
  const int left = moved_edge(grey, region, crop, {false, true}, reach);
  const int right = moved_edge(grey, region, crop, {false, false}, reach);
  return cv::Rect(cv::Point(left, top), cv::Point(right, bottom));
}

}  // namespace tds
