#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "service_e2e/truth.hpp"

namespace obs_sim {
class WindowContent;
}

namespace tds::bench {

/// The pictures that the stand-in serves of one scripted window, drawn again here from the same
/// description, so that a reported screenshot can be matched with the scene time it shows.
class SceneFrames {
 public:
  /// `content` as in the scenario; `window_size` the window's own size.
  SceneFrames(const boost::json::object& content, cv::Size window_size,
              cv::Size frame_size = {1280, 720});
  ~SceneFrames();

  /// The stand-in's picture for a screenshot taken at scene time `t`, at the frame size.
  const cv::Mat& at(double t);
  /// The text lines, as far as typed, in that picture, in frame pixels and in reading order. A
  /// scripted scene knows them; for a recording they are made up from its truth track as typed
  /// evenly (by width) from the panel's first showing to its completion.
  std::vector<cv::Rect2d> text_lines_at(double t) const;

 private:
  std::unique_ptr<obs_sim::WindowContent> content_;
  cv::Size frame_size_;
  std::map<long long, cv::Mat> cache_;  // by time step
};

/// Of the 1280x720 grabs answered in the `lookback` seconds before `wall`, the one whose picture
/// matches `screenshot` best inside `region` (least squared difference). Nothing when there is
/// no such grab.
std::optional<FrameGrab> identify_frame(SceneFrames& frames, const std::vector<FrameGrab>& grabs,
                                        double wall, const cv::Mat& screenshot, cv::Rect region,
                                        double lookback = 1.5);

}  // namespace tds::bench
