#pragma once

#include <filesystem>
#include <limits>
#include <opencv2/core/types.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tds::bench {

/// One text panel of the captured window, from the stand-in's truth log: scene seconds, and its
/// box in pixels of the service's 1280x720 frames (the stand-in stretches the window to them).
struct TruthPanel {
  int panel = 0;
  std::string class_name;  ///< "dialogue" or "ui-desc"
  double shown = 0;
  double complete = std::numeric_limits<double>::infinity();  ///< never, if it left typing
  double left = std::numeric_limits<double>::infinity();
  cv::Rect2d box;
  /// its text lines and its speaker's name once complete (none before)
  std::vector<cv::Rect2d> lines;
};

/// One 1280x720 JPEG grab that the service made: the scene time of the picture it got, and the
/// wall time at which the stand-in had the answer ready.
struct FrameGrab {
  double t = 0;
  double wall = 0;
};

/// One screenshot request that the stand-in answered: when, and what it asked for.
struct ScreenshotRequest {
  double wall = 0;
  bool png = false;  ///< else JPEG
  cv::Size size;     ///< 0x0 where the request left a side out
};

/// What the stand-in's two logs say about one session.
struct StandInLogs {
  double scene_zero_wall = 0;                  ///< wall time of scene time 0
  std::vector<TruthPanel> panels;              ///< of the one window, in the order they appeared
  std::vector<FrameGrab> grabs;                ///< in the order made
  std::vector<ScreenshotRequest> screenshots;  ///< every screenshot request answered, in order
};

/// Reads the truth log (panels of `window` only) and the request log.
StandInLogs read_stand_in_logs(const std::filesystem::path& truth_log,
                               const std::filesystem::path& request_log, std::string_view window,
                               cv::Size frame_size = {1280, 720});

}  // namespace tds::bench
