/*
 * Gathers figures about a settled box and formats them as one log line. Tracked lines come from
 * the box's children in the collection, untracked ones from the raw tracking result, matched to
 * the box by position.
 */
#include "text_detector/settle_note.hpp"

#include <cstdio>

#include "text_detector/runtime/class_names.hpp"

namespace tds {
namespace {

// The comma precedes every value but the first, so an empty list gives an empty string.
template <class T>
std::string joined(const std::vector<T>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%s%.3f", i ? "," : "", static_cast<double>(values[i]));
    text += value;
  }
  return text;
}

}  // namespace

SettleNote settle_note(const TrackingObject& dialogue, const TrackingObjectCollection& collection,
                       const TrackingResult& result) {
  SettleNote note{dialogue.oid, dialogue.class_name, collection.settle_updates(), {}, {}, {}};
  for (const long long oid : dialogue.children) {
    const TrackingObject* line = collection.objects.find(oid);
    // Children whose id the collection no longer finds are skipped, as are those that aren't
    // lines.
    if (!line || !runtime::is_line(line->class_name)) continue;
    // Both lists grow together, so equal indexes mean the same line and either size is the tracked
    // line count.
    note.line_diffs.push_back(line->get_diff());
    note.window_diffs.push_back(line->settle_diff(note.settle_updates));
  }
  for (const Detection& d : result.detections) {
    if (d.track_id) continue;
    // A negative class id becomes a huge unsigned value, so the single bound check below rejects
    // it too.
    const auto class_id = static_cast<std::size_t>(d.found.class_id);
    if (class_id >= result.names.size() || !runtime::is_line(result.names[class_id])) continue;
    if (lies_in(to_rect(d.found.box), dialogue.rect))
      note.untracked_line_scores.push_back(d.found.score);
  }
  return note;
}

std::string to_string(const SettleNote& note) {
  return "settled box " + std::to_string(note.oid) + " (" + note.class_name +
         "): tracked_lines=" + std::to_string(note.line_diffs.size()) +
         " settle_updates=" + std::to_string(note.settle_updates) +
         " line_diffs=" + joined(note.line_diffs) + " window_diffs=" + joined(note.window_diffs) +
         " untracked_line_scores=" + joined(note.untracked_line_scores);
}

}  // namespace tds
