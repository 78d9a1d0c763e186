/*
 * Paints a picture in two stages. A gradient and translucent shapes go onto a float image an
 * eighth of the size, which is blurred, converted to 8 bits and enlarged; opaque shapes and noise
 * are then added at full size, so they stay crisp. One Random runs through all the stages, so
 * adding, removing or reordering a draw changes what follows it for the same seed.
 */
#include "background.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "random.hpp"

namespace obs_sim {

namespace {

cv::Vec3f random_color(Random& r) {
  return {static_cast<float>(r.uniform(0, 255)), static_cast<float>(r.uniform(0, 255)),
          static_cast<float>(r.uniform(0, 255))};
}

cv::Scalar as_scalar(const cv::Vec3f& c) {
  return {c[0], c[1], c[2]};
}

/// A gradient of two or three colours over a small float image.
cv::Mat gradient(Random& r, cv::Size size) {
  cv::Mat out(size, CV_32FC3);
  // `c` is drawn even if `three` turns out false, so both kinds of gradient take the same number
  // of draws.
  const cv::Vec3f a = random_color(r), b = random_color(r), c = random_color(r);
  const bool three = r.chance(0.4);
  const bool radial = r.chance(0.3);
  const double angle = r.uniform(0, 2 * std::numbers::pi);
  const double dx = std::cos(angle), dy = std::sin(angle);
  const double cx = r.uniform(0.2, 0.8) * size.width, cy = r.uniform(0.2, 0.8) * size.height;
  const double diag = std::hypot(size.width, size.height);
  for (int y = 0; y < size.height; ++y) {
    auto* row = out.ptr<cv::Vec3f>(y);
    for (int x = 0; x < size.width; ++x) {
      // The linear case projects the pixel's offset from the centre onto (dx, dy). In a 160x90
      // image at angle 0, x = 0 gives 0.5 - 80 / 183.6 = 0.06. The radial case can pass 1 in
      // corners far from (cx, cy), hence the clamp.
      double s = radial ? std::hypot(x - cx, y - cy) / (0.7 * diag)
                        : 0.5 + ((x - size.width / 2.0) * dx + (y - size.height / 2.0) * dy) / diag;
      s = std::clamp(s, 0.0, 1.0);
      // With three colours, s = 0.25 is halfway from a to b, 0.5 is b itself and 0.75 is halfway
      // from b to c.
      if (three)
        row[x] = s < 0.5 ? a + (b - a) * static_cast<float>(2 * s)
                         : b + (c - b) * static_cast<float>(2 * s - 1);
      else
        row[x] = a + (b - a) * static_cast<float>(s);
    }
  }
  return out;
}

/// Soft shapes drawn at low resolution: blobs, walls, hills.
void soft_shapes(Random& r, cv::Mat& image) {
  const int w = image.cols, h = image.rows;
  const int count = r.integer(0, 25);
  for (int i = 0; i < count; ++i) {
    // The shape goes onto a copy that is then mixed with the original. Outside the shape both hold
    // the same value, so only the shape's own pixels change.
    cv::Mat layer = image.clone();
    const cv::Scalar color = as_scalar(random_color(r));
    switch (r.integer(0, 3)) {
      case 0:
        cv::circle(layer, {r.integer(0, w), r.integer(0, h)}, r.integer(2, h / 2), color, -1,
                   cv::LINE_AA);
        break;
      case 1:
        cv::rectangle(layer,
                      cv::Rect(r.integer(-w / 4, w), r.integer(-h / 4, h), r.integer(4, w / 2),
                               r.integer(4, h)),
                      color, -1);
        break;
      case 2: {
        // The outline starts and ends in the bottom corners so that the fill reaches the lower
        // edge. With w = 160 and 4 peaks the ridge points lie at x = 0, 40, 80, 120 and 160.
        std::vector<cv::Point> hill{{0, h}};
        const int peaks = r.integer(2, 6);
        const int base = r.integer(h / 3, h);
        for (int k = 0; k <= peaks; ++k)
          hill.emplace_back(k * w / peaks, base - r.integer(0, h / 3));
        hill.emplace_back(w, h);
        cv::fillPoly(layer, std::vector<std::vector<cv::Point>>{hill}, color, cv::LINE_AA);
        break;
      }
      default:
        cv::line(layer, {r.integer(0, w), r.integer(0, h)}, {r.integer(0, w), r.integer(0, h)},
                 color, r.integer(1, 6), cv::LINE_AA);
    }
    const double alpha = r.uniform(0.15, 0.9);
    cv::addWeighted(layer, alpha, image, 1 - alpha, 0, image);
  }
}

/// Sharp shapes at full resolution: buildings, panes, a character figure.
void sharp_shapes(Random& r, cv::Mat& image) {
  const int w = image.cols, h = image.rows;
  const int blocks = r.chance(0.5) ? r.integer(1, 8) : 0;
  for (int i = 0; i < blocks; ++i) {
    const cv::Rect rect(r.integer(0, w), r.integer(h / 4, h), r.integer(w / 20, w / 4),
                        r.integer(h / 10, h));
    cv::rectangle(image, rect, as_scalar(random_color(r) * 0.6f), -1);
    if (r.chance(0.5))
      for (int k = 0; k < 12; ++k)
        cv::rectangle(image,
                      cv::Rect(rect.x + r.integer(0, std::max(1, rect.width - 8)),
                               rect.y + r.integer(0, std::max(1, rect.height / 2)), 6, 8),
                      cv::Scalar(120, 220, 240), -1);
  }
  if (r.chance(0.55)) {
    const cv::Scalar skin =
        as_scalar(cv::Vec3f(r.uniform(150, 210), r.uniform(170, 220), r.uniform(200, 250)));
    const cv::Scalar cloth = as_scalar(random_color(r));
    const cv::Scalar hair = as_scalar(random_color(r) * 0.7f);
    const int cx = static_cast<int>(r.uniform(0.25, 0.75) * w);
    const int head = static_cast<int>(r.uniform(0.08, 0.14) * h);
    const int top = static_cast<int>(r.uniform(0.05, 0.3) * h);
    const std::vector<cv::Point> body{{cx - head, top + 2 * head},
                                      {cx + head, top + 2 * head},
                                      {cx + 3 * head, h},
                                      {cx - 3 * head, h}};
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{body}, cloth, cv::LINE_AA);
    cv::ellipse(image, {cx, top + head}, {head, head * 6 / 5}, 0, 0, 360, skin, -1, cv::LINE_AA);
    // Must follow the face, which it partly covers. As y grows downwards, 180 to 360 degrees is
    // the upper half of the ellipse.
    cv::ellipse(image, {cx, top + head * 3 / 4}, {head * 11 / 10, head}, 0, 180, 360, hair, -1,
                cv::LINE_AA);
  }
}

/// Gaussian noise of deviation 16, made once; backgrounds take it from random offsets.
const cv::Mat& noise_tile() {
  static const cv::Mat tile = [] {
    cv::Mat t(1024, 1024, CV_16SC3);
    // The fixed seed gives the same tile in every run; the samples are signed because half the
    // noise is negative.
    cv::RNG(20240607).fill(t, cv::RNG::NORMAL, 0, 16);
    return t;
  }();
  return tile;
}

void add_noise(cv::Mat& image, double sigma, Random& r) {
  const cv::Mat& tile = noise_tile();
  // The factor from the tile's deviation to `sigma`, in 1/256 steps: sigma 8 gives 128, and a
  // sample of 16 becomes (16 * 128) >> 8 = 8.
  const int scale = static_cast<int>(sigma / 16 * 256);
  const int ox = r.integer(0, tile.cols - 1), oy = r.integer(0, tile.rows - 1);
  for (int y = 0; y < image.rows; ++y) {
    auto* px = image.ptr<uchar>(y);
    const auto* noise = tile.ptr<short>((y + oy) % tile.rows);
    for (int x = 0; x < image.cols; ++x) {
      const short* n = noise + 3 * ((x + ox) % tile.cols);
      for (int ch = 0; ch < 3; ++ch)
        px[3 * x + ch] = cv::saturate_cast<uchar>(px[3 * x + ch] + ((n[ch] * scale) >> 8));
    }
  }
}

}  // namespace

cv::Mat make_background(uint64_t seed, cv::Size size) {
  Random r(seed);
  // The floor of 8 keeps the ranges in soft_shapes the right way round: for h = 8, h / 2 is 4,
  // still above the lower bound of 2.
  const cv::Size small(std::max(8, size.width / 8), std::max(8, size.height / 8));
  cv::Mat low = gradient(r, small);
  soft_shapes(r, low);
  cv::GaussianBlur(low, low, cv::Size(), r.uniform(0.7, 2.5));
  cv::Mat low8, out;
  low.convertTo(low8, CV_8UC3);
  cv::resize(low8, out, size, 0, 0, cv::INTER_LINEAR);
  sharp_shapes(r, out);
  const double sigma = r.chance(0.7) ? r.uniform(0, 12) : 0;
  if (sigma > 0.5) add_noise(out, sigma, r);
  return out;
}

}  // namespace obs_sim
