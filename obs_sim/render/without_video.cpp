// obs-sim built with an OpenCV that lacks videoio (the Windows cross build): no recorded windows.
#include <stdexcept>

#include "recording.hpp"

namespace obs_sim {

std::unique_ptr<WindowContent> make_recording(const boost::json::object&, cv::Size) {
  throw std::invalid_argument("recorded windows need obs-sim built with OpenCV's videoio");
}

}  // namespace obs_sim
