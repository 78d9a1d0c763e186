#pragma once

#include <vector>

#include "text_detector/rect.hpp"

namespace tds {

/// What the frame of a collection update shows inside a region of the model image (in its
/// pixels), for the collection to confirm by the picture what the lines' areas say.
class BoxPictures {
 public:
  virtual ~BoxPictures() = default;
  /// Its pixels changed since the previous update: beyond noise, not back to a value they held
  /// at an earlier update (a blinking or cycling animation), and not right beside a change of
  /// the update before (an animation moving on). Only the rows of its text `lines` count, or
  /// without lines its inside: not its rim, where the scene around the box may show. True when
  /// there is no previous update to compare with.
  virtual bool changed(const Rect& region, const std::vector<Rect>& lines) const = 0;
  /// It shows something to read: enough strong edges inside it.
  virtual bool readable(const Rect& region) const = 0;
};

}  // namespace tds
