/*
 * Maps each capture source to its OBS input kind and settings; the two window-capture sources
 * share a kind and differ in their settings.
 */
#include "obs/capture_inputs.hpp"

namespace tds {

std::string_view input_kind(Source source) {
  return source == Source::GAME_CAPTURE ? "game_capture" : "window_capture";
}

boost::json::object input_settings(Source source, std::string_view window) {
  boost::json::object settings;
  switch (source) {
    case Source::WINDOW_CAPTURE_10:
      settings["client_area"] = true;
      settings["cursor"] = false;
      settings["method"] = 2;
      break;
    case Source::WINDOW_CAPTURE_7:
      settings["cursor"] = false;
      settings["method"] = 1;
      break;
    case Source::GAME_CAPTURE:
      settings["capture_cursor"] = false;
      settings["capture_mode"] = "window";
      settings["limit_framerate"] = true;
      break;
  }
  // Set after the switch because all sources use the same key, which also puts it last in the
  // insertion order.
  settings["window"] = window;
  return settings;
}

}  // namespace tds
