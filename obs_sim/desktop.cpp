/*
 * The constructor turns the scripted windows into a table that no later method alters, and the
 * const queries answer from it for whatever scene time they are given. No clock is kept here, so
 * times may be asked about in any order.
 */
#include "desktop.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace obs_sim {

Desktop::Desktop(const std::vector<ScriptedWindow>& windows, std::vector<ExtraListItem> extra_items)
    : extra_items_(std::move(extra_items)) {
  for (const auto& spec : windows) {
    // Built before the try block so that the handler can still name the window.
    Window window{spec, spec.identifier(), nullptr};
    try {
      window.content = make_window_content(spec.content, spec.size);
    } catch (const std::exception& e) {
      throw std::invalid_argument("window \"" + window.identifier + "\": " + e.what());
    }
    windows_.push_back(std::move(window));
  }
}

std::vector<ListItem> Desktop::list_items(std::string_view list, double t) const {
  std::vector<ListItem> items;
  for (const auto& window : windows_) {
    if (!window.spec.exists_at(t)) continue;
    const auto times = std::count(window.spec.lists.begin(), window.spec.lists.end(), list);
    for (long i = 0; i < times; ++i)
      items.push_back({"[" + window.spec.program + "]: " + window.spec.title, window.identifier});
  }
  for (const auto& extra : extra_items_) {
    if (extra.list != list) continue;
    // Positions count in the list as grown so far, and an absent or too large one appends: with 3
    // items, 7 becomes 3. Two extras at 0 end up in reverse order.
    const auto at = std::min(extra.at.value_or(items.size()), items.size());
    items.insert(items.begin() + static_cast<long>(at), {extra.name, extra.value, extra.enabled});
  }
  return items;
}

const Desktop::Window* Desktop::visible_window(std::string_view identifier, CaptureMethod method,
                                               double t) const {
  for (const auto& window : windows_) {
    if (window.identifier == identifier && window.spec.exists_at(t) &&
        window.spec.seen_by(method, t))
      return &window;
  }
  return nullptr;
}

std::vector<double> Desktop::change_times() const {
  std::vector<double> times;
  for (const auto& window : windows_) {
    // Windows already there at 0 add no appearance; moments shared by several windows stay as
    // duplicates.
    if (window.spec.appear > 0) times.push_back(window.spec.appear);
    if (std::isfinite(window.spec.disappear)) times.push_back(window.spec.disappear);
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace obs_sim
