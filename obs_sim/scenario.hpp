#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <opencv2/core/types.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obs_sim {

/// The two window lists: the "window" property of the inputs of the same names.
inline constexpr std::string_view WINDOW_LIST_10 = "window_getter_10";
inline constexpr std::string_view WINDOW_LIST_GAME = "window_getter_game";

/// The ways a capture input looks at windows; a window names those that see it.
enum class CaptureMethod { WINDOW_CAPTURE_METHOD_2, WINDOW_CAPTURE_METHOD_1, GAME_CAPTURE };

std::optional<CaptureMethod> capture_method_from_name(std::string_view name);

/// Windows' form of a window identifier, "Title:WindowClass:program.exe": inside each part '#'
/// is written "#22" and ':' is written "#3A".
std::string window_identifier(std::string_view title, std::string_view window_class,
                              std::string_view program);

/// A capture that sees a window during [from, until) in scene seconds.
struct Visibility {
  CaptureMethod method;
  double from = 0;
  double until = std::numeric_limits<double>::infinity();
};

/// One scripted desktop window.
struct ScriptedWindow {
  std::string title;
  std::string window_class;
  std::string program;
  double appear = 0;  ///< scene seconds
  double disappear = std::numeric_limits<double>::infinity();
  std::vector<std::string> lists;  ///< window lists that name it; a list named twice lists it twice
  std::vector<Visibility> visible_to;
  cv::Size size{1280, 720};
  boost::json::object content;  ///< handed unchanged to make_window_content

  std::string identifier() const { return window_identifier(title, window_class, program); }
  bool exists_at(double t) const { return t >= appear && t < disappear; }
  bool seen_by(CaptureMethod method, double t) const;
};

/// A window-list item that names no window, e.g. with an empty or blank value.
struct ExtraListItem {
  std::string list;
  std::string name;
  std::string value;
  bool enabled = true;
  std::optional<std::size_t> at;  ///< position in the list; the end when absent
};

/// Misbehaviour on purpose: once the process has received N requests, every later request is
/// answered with text that is not JSON, has its connection dropped, or is never answered; and
/// one request may be answered late, the others in time.
struct Faults {
  std::optional<std::int64_t> garbage_after;
  std::optional<std::int64_t> close_after;
  std::optional<std::int64_t> hang_after;
  std::optional<std::int64_t> late_answer;  ///< the request (counted from 1) answered late
  double late_answer_seconds = 12;          ///< how late, past the service's 10 s limit
  std::string late_answer_type;  ///< when set, `late_answer` counts requests of this type only
};

/// An input that OBS's configuration holds when it starts.
struct StartInput {
  std::string name;
  std::string kind;
  std::string scene = "Scene";
};

/// What OBS holds when it starts and what it can create. A fresh OBS has the scene "Scene" (its
/// English name) and no inputs.
struct SceneSetup {
  std::vector<std::string> scenes = {"Scene"};
  std::vector<StartInput> inputs;
  /// The input kinds CreateInput accepts (an OBS on Linux has no window_capture or game_capture).
  std::vector<std::string> input_kinds = {"window_capture", "game_capture"};
};

/// What the simulator plays: its windows, start-up delay, logs and faults.
struct Scenario {
  double startup_delay = 1.5;  ///< seconds before the WebSocket server listens
  std::string truth_log;       ///< JSON-lines file; none when empty
  std::string request_log;     ///< JSON-lines file; none when empty
  std::vector<ScriptedWindow> windows;
  std::vector<ExtraListItem> extra_list_items;
  Faults faults;
  SceneSetup scene;
};

/// Reads a scenario document. Throws std::invalid_argument naming the offending field.
Scenario parse_scenario(const boost::json::value& document);

/// Reads a scenario file. Throws std::runtime_error when it can't be read or parsed.
Scenario load_scenario(const std::filesystem::path& path);

/// The scenario played when none is given.
Scenario default_scenario();

/// The built-in scenario as a document.
std::string_view default_scenario_text();

}  // namespace obs_sim
