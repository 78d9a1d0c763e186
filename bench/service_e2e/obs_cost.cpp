/*
 * Prices a screenshot request from its format and area alone, linearly and without fixed overhead.
 */
#include "service_e2e/obs_cost.hpp"

namespace tds::bench {
namespace {

constexpr double PNG_480X480_S = 0.077;
constexpr double JPG_1280X720_S = 0.012;

}  // namespace

double obs_cpu_seconds(const ScreenshotRequest& request) {
  const double pixels = static_cast<double>(request.size.area());
  // A 640x360 JPEG has a quarter of the reference pixels, so 0.003 s.
  return request.png ? PNG_480X480_S * pixels / (480.0 * 480.0)
                     : JPG_1280X720_S * pixels / (1280.0 * 720.0);
}

}  // namespace tds::bench
