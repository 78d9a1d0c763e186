#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/window_content.hpp"
#include "scenario.hpp"

namespace obs_sim {

/// One item of a window list, as GetInputPropertiesListPropertyItems gives it.
struct ListItem {
  std::string name;
  std::string value;
  bool enabled = true;
  bool operator==(const ListItem&) const = default;
};

/// The scripted desktop: the scenario's windows with their contents.
class Desktop {
 public:
  struct Window {
    ScriptedWindow spec;
    std::string identifier;
    std::unique_ptr<WindowContent> content;
  };

  /// Makes every window's content. Throws std::invalid_argument naming a window whose content
  /// description can't be used.
  Desktop(const std::vector<ScriptedWindow>& windows, std::vector<ExtraListItem> extra_items);

  const std::vector<Window>& windows() const { return windows_; }

  /// The window list `list` at scene time `t`: its windows in scenario order, each as often as
  /// it names the list, with the extra items put in.
  std::vector<ListItem> list_items(std::string_view list, double t) const;

  /// The first window named `identifier` that exists at `t` and that `method` sees then, or
  /// nullptr.
  const Window* visible_window(std::string_view identifier, CaptureMethod method, double t) const;

  /// Every moment at which a window appears or disappears, ascending.
  std::vector<double> change_times() const;

 private:
  std::vector<Window> windows_;
  std::vector<ExtraListItem> extra_items_;
};

}  // namespace obs_sim
