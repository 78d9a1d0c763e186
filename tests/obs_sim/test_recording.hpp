#pragma once

#include <filesystem>
#include <fstream>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace obs_sim_test {

/// A tiny recorded video: 64x48 MJPG in AVI, 10 fps, 20 frames (2 s). Frame i's left half is
/// grey level recording_level(i), its right half the inverse.
inline constexpr int RECORDING_FRAMES = 20;
inline constexpr double RECORDING_FPS = 10;
inline constexpr int RECORDING_WIDTH = 64, RECORDING_HEIGHT = 48;

inline int recording_level(int frame) {
  return 10 + 12 * frame;
}

/// Its truth track: a header line, then a description panel from 1.0 s to the end written
/// before a dialogue panel from 0.2 s to 0.9 s (the order comes from the times).
inline constexpr std::string_view RECORDING_TRUTH =
    R"({"video": "recording.avi", "fps": 10}
{"panel": 1, "class": "ui-desc", "shown_at": 1.0, "complete_at": 1.4, "box": [4, 30, 56, 14], "lines": [[6, 32, 40, 4], [6, 38, 30, 4]]}
{"panel": 0, "class": "dialogue", "shown_at": 0.2, "complete_at": 0.5, "left_at": 0.9, "box": [8, 4, 32, 16], "lines": [[10, 6, 20, 6]]}
)";

/// Writes the video as `dir`/`name` in the codec `fourcc` and, unless `truth` is empty, its
/// truth track beside it.
inline std::filesystem::path write_recording(const std::filesystem::path& dir,
                                             const std::string& name = "recording.avi",
                                             std::string_view truth = RECORDING_TRUTH,
                                             std::string_view fourcc = "MJPG") {
  const auto path = dir / name;
  cv::VideoWriter writer(path.string(),
                         cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]),
                         RECORDING_FPS, {RECORDING_WIDTH, RECORDING_HEIGHT});
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + path.string());
  for (int i = 0; i < RECORDING_FRAMES; ++i) {
    const int level = recording_level(i);
    cv::Mat frame(RECORDING_HEIGHT, RECORDING_WIDTH, CV_8UC3, cv::Scalar::all(level));
    frame.colRange(RECORDING_WIDTH / 2, RECORDING_WIDTH).setTo(cv::Scalar::all(255 - level));
    writer.write(frame);
  }
  if (!truth.empty())
    std::ofstream(std::filesystem::path(path).replace_extension(".truth.jsonl")) << truth;
  return path;
}

}  // namespace obs_sim_test
