// obs-sim built without text rendering (TDS_OBS_SIM_TEXT=OFF, where FreeType is not at hand):
// solid and image windows only.
#include <iostream>
#include <stdexcept>

#include "dataset.hpp"
#include "visual_novel.hpp"

namespace obs_sim {

std::unique_ptr<WindowContent> make_visual_novel(const boost::json::object&, cv::Size) {
  throw std::invalid_argument("visual-novel windows need obs-sim built with text rendering");
}

int run_dataset_mode(int, char**) {
  std::cerr << "obs-sim: --dataset needs obs-sim built with text rendering\n";
  return 2;
}

}  // namespace obs_sim
