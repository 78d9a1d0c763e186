#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace obs_sim {

/// Ground truth of one text panel that a scene shows, in window pixels and scene seconds.
struct PanelTruth {
  int index = 0;                  ///< running number within the scene
  std::string class_name;         ///< "dialogue" or "ui-desc"
  double shown_at = 0;            ///< first drawn
  double complete_at = 0;         ///< every character of its text drawn
  double left_at = 0;             ///< no longer drawn
  cv::Rect2d box;                 ///< the panel
  std::vector<cv::Rect2d> lines;  ///< its text lines once complete
  std::vector<cv::Rect2d> names;  ///< its speaker's name on a plate beside the box, to read with it
};

/// What one simulated desktop window shows.
class WindowContent {
 public:
  virtual ~WindowContent() = default;
  /// The window's own size in pixels.
  virtual cv::Size size() const = 0;
  /// The window's picture `t` seconds after the simulator started: 8-bit BGR, `size()`.
  virtual cv::Mat render(double t) const = 0;
  /// Draws over `picture`, the window's picture at `t`, the mouse cursor that the system shows on
  /// the window then, as a capture that captures the cursor does; nothing by default.
  virtual void paint_system_cursor(cv::Mat& picture, double t) const {
    (void)picture;
    (void)t;
  }
  /// Every panel shown at some moment before `t`, in the order shown.
  virtual std::vector<PanelTruth> panels_until(double t) const {
    (void)t;
    return {};
  }
};

/// Makes the content a scenario describes: {"kind": "solid", "color": [b, g, r]},
/// {"kind": "image", "path": ...}, {"kind": "visual_novel", "seed": N, ...} or
/// {"kind": "recording", "path": ..., "loop": true}. Throws
/// std::invalid_argument for a description it cannot use.
std::unique_ptr<WindowContent> make_window_content(const boost::json::object& description,
                                                   cv::Size size);

}  // namespace obs_sim
