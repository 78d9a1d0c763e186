#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tds::testing {

/// One window of an obs-sim scenario (obs_sim/README.md has the full format).
struct SimWindow {
  explicit SimWindow(std::string title) : title(std::move(title)) {}

  std::string title;
  std::string window_class = "TestWindow";
  std::string program = "test.exe";
  double appear = 0;                ///< scene seconds (since the stand-in started)
  std::optional<double> disappear;  ///< never when absent
  std::vector<std::string> lists = {"window_getter_10"};
  std::vector<std::string> visible_to = {"window_capture_method_2"};
  boost::json::object content = {{"kind", "solid"}, {"color", {40, 80, 120}}};
  std::optional<std::pair<int, int>> size;  ///< width and height; the stand-in's default if absent

  /// The window identifier OBS lists for it: "title:class:program", '#' and ':' escaped.
  std::string identifier() const;
};

/// A scenario document with `windows`; `extra` members (e.g. "faults") are added as they are.
std::string scenario_json(const std::vector<SimWindow>& windows, boost::json::object extra = {});

}  // namespace tds::testing
