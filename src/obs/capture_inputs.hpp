#pragma once

#include <array>
#include <boost/json/object.hpp>
#include <string_view>

#include "obs/source.hpp"

namespace tds {

/// The scene that holds the capture inputs.
inline constexpr std::string_view SCENE_NAME = "Scene";

/// The order in which `set_window` removes and creates the capture inputs.
inline constexpr std::array<Source, 3> CREATION_ORDER = {
    Source::WINDOW_CAPTURE_10, Source::WINDOW_CAPTURE_7, Source::GAME_CAPTURE};

/// The order in which a grab tests the capture inputs for a picture.
inline constexpr std::array<Source, 3> GRAB_ORDER = {
    Source::WINDOW_CAPTURE_10, Source::GAME_CAPTURE, Source::WINDOW_CAPTURE_7};

/// The OBS input kind of `source`.
std::string_view input_kind(Source source);

/// The settings of `source` that capture `window`, in the order they are sent.
boost::json::object input_settings(Source source, std::string_view window);

}  // namespace tds
