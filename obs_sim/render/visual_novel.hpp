#pragma once

#include <boost/json/object.hpp>
#include <memory>

#include "window_content.hpp"

namespace obs_sim {

/// The visual-novel scene a {"kind": "visual_novel", ...} description asks for.
std::unique_ptr<WindowContent> make_visual_novel(const boost::json::object& description,
                                                 cv::Size size);

}  // namespace obs_sim
