#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "window_content.hpp"

namespace cv {
class VideoCapture;
}

namespace obs_sim {

/// A recorded video (anything OpenCV's VideoCapture opens, MJPG in AVI above all) played at its
/// own frame rate in scene time: the picture at `t` is frame floor(t * fps), modulo the frame
/// count when looping, else the last frame held; scaled to the window (area averaging when
/// shrinking, bilinear when enlarging). Its panels come from the truth track beside the video
/// (recording_truth.hpp), scaled to the window; a looping video repeats them in each pass,
/// shifted by the video's duration, and a panel still shown at a pass's end leaves then.
///
/// Frames are decoded when asked for, reading on from the previous one or seeking for a jump
/// back or far ahead, and only the last picture is kept. render() is not safe for use from
/// several threads at once (it moves the decoder and fills that cache); panels_until() is.
class Recording final : public WindowContent {
 public:
  /// Throws std::invalid_argument when the video cannot be opened, has no frames or no frame
  /// rate, or its truth track is malformed. A missing truth track means no panels.
  Recording(const std::filesystem::path& video, bool loop, cv::Size size);
  ~Recording() override;

  cv::Size size() const override { return size_; }
  cv::Mat render(double t) const override;
  std::vector<PanelTruth> panels_until(double t) const override;

  /// The index of the frame shown at `t`.
  int frame_at(double t) const;
  double fps() const { return fps_; }
  int frame_count() const { return frame_count_; }
  /// Frame count over frame rate: one pass.
  double duration() const { return frame_count_ / fps_; }

 private:
  /// The video's frame `index`, read on or sought; empty when the decoder fails.
  cv::Mat decode(int index) const;

  cv::Size size_;
  bool loop_;
  double fps_ = 0;
  int frame_count_ = 0;
  std::vector<PanelTruth> panels_;  ///< one pass, in window pixels, sorted by shown_at
  std::unique_ptr<cv::VideoCapture> capture_;
  mutable std::optional<int> next_frame_;  ///< what the decoder reads next; unknown after a failure
  mutable int picture_index_ = -1;
  mutable cv::Mat picture_;  ///< frame `picture_index_` at the window's size
};

/// The recording a {"kind": "recording", "path": FILE, "loop": true} description asks for
/// ("loop" defaults to true; a relative FILE is taken from the working directory).
std::unique_ptr<WindowContent> make_recording(const boost::json::object& description,
                                              cv::Size size);

}  // namespace obs_sim
