#pragma once

#include <map>
#include <string>
#include <vector>

#include "desktop.hpp"
#include "json_lines_file.hpp"

namespace obs_sim {

/// The ground truth of what the desktop showed, one JSON line per event, written as it happens:
/// "window_list" (a list's item values after each change), "panel_shown" (a text panel appeared:
/// its box in window pixels), "panel_complete" (its text fully drawn: box and line rectangles)
/// and "panel_left" (it left the screen).
/// Each line has the scene time "t" of the event and the wall time "wall" of writing it.
class TruthLog {
 public:
  TruthLog(const std::string& path, const Desktop& desktop);

  /// Writes a line {"event": `event`, "t": `t`, "wall": now} with `fields` added.
  void note(std::string_view event, double t, boost::json::object fields = {});

  /// Writes every event up to scene time `t` that has not been written yet.
  void update(double t);

 private:
  struct PanelState {
    bool shown_written = false;
    bool complete_written = false;
    bool left_written = false;
  };
  struct WindowState {
    std::map<int, PanelState> panels;
    bool done = false;  // gone, and its last panels written
  };

  void update_lists(double t);
  void update_panels(const Desktop::Window& window, WindowState& state, double t);

  JsonLinesFile file_;
  const Desktop& desktop_;
  std::vector<double> change_times_;
  std::map<std::string, std::vector<ListItem>, std::less<>> lists_;
  std::vector<WindowState> windows_;
};

}  // namespace obs_sim
