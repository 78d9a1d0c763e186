#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "visual_novel.hpp"

namespace obs_sim {

/// One labelled training frame.
struct DatasetFrame {
  std::string style;
  cv::Size window;  ///< the window's size before scaling
  double time = 0;  ///< the scene moment shown
  cv::Mat picture;  ///< 1280x720 BGR
  struct Label {
    LabelClass label;
    cv::Rect2d box;  ///< centre x, centre y, width, height, each a part of the frame
  };
  std::vector<Label> labels;
};

/// Frame `index` of the dataset seeded with `seed`, drawn from a random scene of one of
/// `styles`, at a random moment, in a random window size scaled to 1280x720.
DatasetFrame make_dataset_frame(uint64_t seed, long long index,
                                const std::vector<std::string>& styles);

/// `obs-sim --dataset DIR --count N --seed S [--styles NAME,...] [--heldout] [--first K]
/// [--format jpg|png]`: writes frames first..first+N-1 as DIR/images/NNNNNN.jpg and
/// DIR/labels/NNNNNN.txt (YOLO text: class cx cy w h, classes 0 "dialogue", 1 "ui-desc",
/// 2 "line"; a dialogue box with its name plate, whose name is no line). Without --styles it
/// uses every training style, or with --heldout every held-out style. Returns the process exit
/// code.
int run_dataset_mode(int argc, char** argv);

}  // namespace obs_sim
