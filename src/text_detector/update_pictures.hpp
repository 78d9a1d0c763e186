#pragma once

#include <deque>
#include <opencv2/core/mat.hpp>

#include "text_detector/box_pictures.hpp"

namespace tds {

/// Updates remembered to tell a repeating animation from text that types on: a pixel that
/// returns to a value it held at one of them is not a change (1.6 s at 0.2 s per update).
inline constexpr int PICTURE_HISTORY = 8;

/// The pictures of a run's latest collection updates, at half the frame's size in grey, to answer
/// `BoxPictures` for the latest one. Regions are given in model pixels and mapped by the frame's
/// own size.
class UpdatePictures final : public BoxPictures {
 public:
  /// Takes in the full frame of a pass, for `rested` to compare with the pass before and for
  /// `take` to keep.
  void pass(const cv::Mat& frame);
  /// Keeps the latest pass's picture as a collection update's; a frame of another size than the
  /// earlier ones starts the history afresh. `rested_between`: the frame came to rest at a pass
  /// after the update before, so it changed since then somewhere the pictures may not show. Does
  /// nothing before a pass.
  void take(bool rested_between = false);
  /// The latest pass showed what the pass before did in every one of `regions`, where `changed`
  /// compares (the rows of its lines, or its inside), beyond noise alone: the scene may still
  /// move elsewhere, a click-wait indicator below the text, a background around the box. False
  /// before two passes of one size.
  bool rested(const std::vector<ReadRegion>& regions) const;
  bool changed(const Rect& region, const std::vector<Rect>& lines) const override;
  bool readable(const Rect& region) const override;
  bool still_since_previous() const override { return !rested_between_; }
  KeptPicture keep(const Rect& region, const std::vector<Rect>& lines) const override;
  bool still_shows(const KeptPicture& kept, const std::vector<Rect>& lines) const override;
  /// Share of the inside of `region` in the latest picture with strong edges, as `readable`
  /// measures it; 0 for a region too small to have an inside.
  double edge_share(const Rect& region) const;

 private:
  cv::Rect to_picture(const Rect& region) const;
  /// The pixels of `region`'s picture that `changed` compares, as a mask of its size.
  cv::Mat compared_zone(const Rect& region, const std::vector<Rect>& lines) const;

  cv::Size picture_size_;
  std::deque<cv::Mat> pictures_;  ///< newest first, at most PICTURE_HISTORY + 1
  bool rested_between_ = false;   ///< of the latest update
  cv::Mat pass_, pass_before_;    ///< the pictures of the latest two passes
};

}  // namespace tds
