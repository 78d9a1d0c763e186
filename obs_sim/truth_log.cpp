/*
 * Turns the desktop's state at a scene time into JSON lines, each event once. An update first
 * compares the two window lists with the ones last written, then takes each window's panels
 * through shown, complete and left. What has been written is remembered per list, panel and
 * window, so repeated updates add only what is new. Update times are expected not to go backwards,
 * since nothing written is taken back.
 */
#include "truth_log.hpp"

#include <algorithm>
#include <limits>

#include "scene_clock.hpp"

namespace obs_sim {
namespace {

boost::json::array rect_json(const cv::Rect2d& r) {
  return {r.x, r.y, r.width, r.height};
}

boost::json::array rects_json(const std::vector<cv::Rect2d>& rects) {
  boost::json::array out;
  for (const auto& r : rects) out.emplace_back(rect_json(r));
  return out;
}

}  // namespace

// Keeps a reference to `desktop`, which must outlive the log. `windows_` gets one state per window
// and is matched to the desktop's windows by index, so their number and order must stay fixed.
TruthLog::TruthLog(const std::string& path, const Desktop& desktop)
    : file_(path),
      desktop_(desktop),
      change_times_(desktop.change_times()),
      windows_(desktop.windows().size()) {}

void TruthLog::note(std::string_view event, double t, boost::json::object fields) {
  boost::json::object line{{"event", event}, {"t", t}, {"wall", SceneClock::wall_now()}};
  // An insert leaves an existing key alone, so `fields` cannot replace "event", "t" or "wall".
  for (auto& field : fields) line.insert(std::move(field));
  file_.write(line);
}

void TruthLog::update(double t) {
  if (!file_.enabled()) return;
  update_lists(t);
  for (std::size_t i = 0; i < windows_.size(); ++i)
    update_panels(desktop_.windows()[i], windows_[i], t);
}

void TruthLog::update_lists(double t) {
  // The line carries the time of the latest change at or before `t`, not `t` itself. With changes
  // at 2 and 5, t = 4 gives 2, t = 5 gives 5 and t = 1 gives 0. The search needs the times in
  // ascending order.
  const auto last_change = std::upper_bound(change_times_.begin(), change_times_.end(), t);
  const double changed_at = last_change == change_times_.begin() ? 0.0 : *std::prev(last_change);
  for (const auto list : {WINDOW_LIST_10, WINDOW_LIST_GAME}) {
    auto items = desktop_.list_items(list, t);
    const auto it = lists_.find(list);
    // A list with no entry yet is written even when it is empty, so the log has a starting state.
    if (it != lists_.end() && it->second == items) continue;
    boost::json::array values;
    for (const auto& item : items) values.emplace_back(item.value);
    note("window_list", changed_at, {{"list", list}, {"items", std::move(values)}});
    lists_.insert_or_assign(std::string(list), std::move(items));
  }
}

void TruthLog::update_panels(const Desktop::Window& window, WindowState& state, double t) {
  const auto& spec = window.spec;
  if (state.done || t < spec.appear) return;
  const cv::Size size = window.content->size();
  const boost::json::array window_size{size.width, size.height};
  constexpr double NEVER = std::numeric_limits<double>::infinity();

  for (const auto& panel : window.content->panels_until(t)) {
    auto& written = state.panels[panel.index];
    if (written.left_written) continue;
    // On screen with its whole text from `complete` until `left`, within the window's lifetime.
    const double complete = std::max(panel.complete_at, spec.appear);
    // A `left_at` that is not after `shown_at` means the panel has no end of its own, and it
    // leaves with the window: shown at 3, left at 0 and a window gone at 20 give 20.
    const double left =
        std::min(panel.left_at > panel.shown_at ? panel.left_at : NEVER, spec.disappear);
    const double shown = std::max(panel.shown_at, spec.appear);
    const auto note_panel = [&](std::string_view event, double at, boost::json::object extra) {
      boost::json::object fields{{"window", window.identifier},
                                 {"window_size", window_size},
                                 {"panel", panel.index},
                                 {"class", panel.class_name}};
      for (auto& field : extra) fields.insert_or_assign(field.key(), std::move(field.value()));
      note(event, at, std::move(fields));
    };
    if (!written.shown_written) {
      // Skips a panel that is still to come, or one whose time ended before the window appeared:
      // left at 8 in a window from 10 on gives shown 10, left 8. Skipping here also keeps
      // "panel_left" from being written without "panel_shown".
      if (shown > t || shown >= left) continue;
      note_panel("panel_shown", shown, {{"box", rect_json(panel.box)}});
      written.shown_written = true;
    }
    // A panel that leaves before its text is complete gets no "panel_complete".
    if (!written.complete_written && complete < left && complete <= t) {
      boost::json::object fields{{"shown_at", panel.shown_at},
                                 {"box", rect_json(panel.box)},
                                 {"lines", rects_json(panel.lines)}};
      if (!panel.names.empty()) fields["names"] = rects_json(panel.names);
      note_panel("panel_complete", complete, std::move(fields));
      written.complete_written = true;
    }
    // Not an alternative to the steps above: after a long gap one update can write all three
    // events of a panel, in order.
    if (left <= t) {
      note_panel("panel_left", left, {});
      written.left_written = true;
    }
  }
  // Set only after the loop, because `left` is at most `disappear` and this pass has therefore
  // closed every panel it had shown.
  if (t >= spec.disappear) state.done = true;
}

}  // namespace obs_sim
