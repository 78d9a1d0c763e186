#pragma once

#include "service_e2e/truth.hpp"

namespace tds::bench {

/// A real OBS's processor time for a screenshot request, in seconds: the per-request costs
/// measured with OBS 29.0.2 on a game's picture (480x480 PNG 77 ms, 1280x720 JPEG 12 ms),
/// scaled by the number of pixels for other sizes.
double obs_cpu_seconds(const ScreenshotRequest& request);

}  // namespace tds::bench
