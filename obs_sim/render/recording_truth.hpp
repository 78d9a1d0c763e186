#pragma once

#include <filesystem>
#include <vector>

#include "window_content.hpp"

namespace obs_sim {

/// The truth track of a recorded video: beside it, the same name with the extension replaced
/// by ".truth.jsonl" ("session.avi" -> "session.truth.jsonl").
std::filesystem::path truth_track_path(const std::filesystem::path& video);

/// Reads a truth track: JSON lines, one per text panel, in the video's pixels and seconds from
/// its start:
///   {"panel": 0, "class": "dialogue" | "ui-desc", "shown_at": s, "complete_at": s,
///    "left_at": s, "box": [x, y, w, h], "lines": [[x, y, w, h], ...]}
/// "left_at" may be absent (infinite: the panel stays to the end). Lines without "panel" (a
/// header, say) and blank lines are skipped. The panels come sorted by `shown_at`, `index`
/// their position in that order. Throws std::invalid_argument naming the line of a malformed
/// one, or when the file cannot be read.
std::vector<PanelTruth> read_truth_track(const std::filesystem::path& path);

}  // namespace obs_sim
