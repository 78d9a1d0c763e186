#pragma once

#include <opencv2/core/mat.hpp>
#include <vector>

#include "text_detector/rect.hpp"

namespace tds {

/// What a region of an update's picture showed, with the text lines in it, to tell at later
/// updates whether it still does.
struct KeptPicture {
  Rect region;
  std::vector<Rect> lines;
  cv::Mat pixels;
  cv::Size picture_size;  ///< of the whole picture it was cut from
};

/// A region that a report would show, with the text lines in it: where a picture is compared.
struct ReadRegion {
  Rect region;
  std::vector<Rect> lines;
};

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
  /// A region that has not changed since the previous update has stood still for one more
  /// update. False when the frame is known to have changed since then, somewhere the pictures
  /// may not show: such an update neither counts as still nor unsettles what did not change.
  virtual bool still_since_previous() const { return true; }
  /// The latest picture of `region` and its text `lines`, kept.
  virtual KeptPicture keep(const Rect& region, const std::vector<Rect>& lines) const = 0;
  /// The latest picture shows what `kept` held in the rows of `lines` across its region (its
  /// inside without lines; never its rim): the two differ there by no more than noise. False for
  /// a picture of another size.
  virtual bool still_shows(const KeptPicture& kept, const std::vector<Rect>& lines) const = 0;
};

}  // namespace tds
