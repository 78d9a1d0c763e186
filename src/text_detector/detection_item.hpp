#pragma once

#include <string>
#include <vector>

namespace tds {

/// What the detector loop reports: the crop of one settled dialogue box and the full frame,
/// both as JPEG data URLs.
struct DetectionItem {
  std::vector<std::string> images;
  std::string screenshot;
};

}  // namespace tds
