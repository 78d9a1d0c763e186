#pragma once

#include <string>
#include <vector>

#include "common/awaitable_queue.hpp"

namespace tds {

/// What the detector loop reports: the crop of one settled dialogue box and the full frame,
/// both as JPEG data URLs.
struct DetectionItem {
  std::vector<std::string> images;
  std::string screenshot;
};

/// The connection's detection queue: unbounded, first in first out, awaitable.
using DetectionQueue = AwaitableQueue<DetectionItem>;

}  // namespace tds
