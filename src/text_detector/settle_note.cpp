#include "text_detector/settle_note.hpp"

#include <cstdio>

#include "text_detector/tracking_collection.hpp"

namespace tds {

SettleNote settle_note(const TrackingObject& dialogue, const TrackingResult& result) {
  SettleNote note{
      dialogue.oid, dialogue.class_name, static_cast<int>(dialogue.children.size()), {}};
  for (const Detection& d : result.detections) {
    if (d.track_id) continue;
    const auto class_id = static_cast<std::size_t>(d.found.class_id);
    if (class_id >= result.names.size() || !is_line(result.names[class_id])) continue;
    const runtime::Box& b = d.found.box;
    if (lies_in(Rect(b.x1, b.y1, b.width(), b.height()), dialogue.rect))
      note.untracked_line_scores.push_back(d.found.score);
  }
  return note;
}

std::string to_string(const SettleNote& note) {
  std::string text = "settled box " + std::to_string(note.oid) + " (" + note.class_name +
                     "): tracked_lines=" + std::to_string(note.tracked_lines) +
                     " untracked_line_scores=";
  for (std::size_t i = 0; i < note.untracked_line_scores.size(); ++i) {
    char score[16];
    std::snprintf(score, sizeof score, "%s%.3f", i ? "," : "",
                  static_cast<double>(note.untracked_line_scores[i]));
    text += score;
  }
  return text;
}

}  // namespace tds
