#pragma once

#include <array>
#include <string_view>

namespace tds {

/// The three capture inputs that the service creates in OBS for the chosen window.
enum class Source { GAME_CAPTURE, WINDOW_CAPTURE_7, WINDOW_CAPTURE_10 };

/// The OBS input name that every request about `source` carries.
constexpr std::string_view input_name(Source source) {
  switch (source) {
    case Source::GAME_CAPTURE:
      return "game";
    case Source::WINDOW_CAPTURE_7:
      return "wincap7";
    case Source::WINDOW_CAPTURE_10:
      return "wincap10";
  }
  return {};
}

}  // namespace tds
