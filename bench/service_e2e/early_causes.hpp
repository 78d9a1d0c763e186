#pragma once

#include <opencv2/core/types.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tds::bench {

/// What the service's debug line "settled box ..." said about a box it reported: the updates it
/// settled over, the change of each line it followed inside the box since the previous update
/// and over those updates, and the scores of the line detections inside it without a track id.
struct SettleInfo {
  long long box_id = 0;
  std::string box_class;
  int tracked_lines = 0;
  int settle_updates = 1;
  std::vector<double> line_diffs;
  std::vector<double> window_diffs;
  std::vector<float> untracked_line_scores;
};

/// The SettleInfo of a "settled box 12 (dialogue): tracked_lines=2 settle_updates=2
/// line_diffs=0.01,0 window_diffs=0.03,0 untracked_line_scores=0.45" line (with or without the
/// "debug: " in front; the fields after tracked_lines may be missing); nothing for any other line.
std::optional<SettleInfo> parse_settle_line(std::string_view line);

/// What the truth says of a reported box's text at the reported frame: how many of its lines
/// held text, and the largest change of a line's area over the updates the service compared
/// (relative to the newer area, as the service measures it).
struct LineTruth {
  int typed_lines = 0;
  double growth = 0;
};

/// The truth for `box` from the text lines at the reported frame (`now`) and at the oldest
/// update compared (`before`), all in frame pixels and reading order; a line counts as inside the
/// box when at least half of it lies there, and lines are paired in reading order (a line
/// without a partner had no area).
LineTruth line_truth(const std::vector<cv::Rect2d>& now, const std::vector<cv::Rect2d>& before,
                     const cv::Rect2d& box);

/// Why a box was reported while its text was still typing.
enum class EarlyCause {
  UNCONFIRMED_LINE,  ///< a line inside had no id though it scored high enough to start a track
  LOW_SCORE_LINE,    ///< a line inside had no id and scored too low to start a track
  MISSED_LINE,       ///< the truth shows more lines with text than the model followed inside
  NO_LINE,           ///< no line detected inside and none typed yet: the box counted as empty
  BOX_NOISE,         ///< every line followed, and the truth says one grew by more than 5 %
  SLOW_TYPING,       ///< every line followed, and the truth says none grew by more than 5 %
  UNKNOWN,           ///< no debug line for the report, or no truth for its lines
};
inline constexpr EarlyCause EARLY_CAUSES[] = {
    EarlyCause::UNCONFIRMED_LINE, EarlyCause::LOW_SCORE_LINE, EarlyCause::MISSED_LINE,
    EarlyCause::NO_LINE,          EarlyCause::BOX_NOISE,      EarlyCause::SLOW_TYPING,
    EarlyCause::UNKNOWN};

/// The cause of an early report from its debug line and the truth of its lines;
/// `track_start_score` is the lowest score at which the service's tracker starts a track.
/// Untracked lines come first (with them the box would not have counted as settled), then lines
/// the model missed, then a box without lines, then what the truth says of the lines' growth.
EarlyCause early_cause(const std::optional<SettleInfo>& settle,
                       const std::optional<LineTruth>& truth, float track_start_score);
const char* cause_name(EarlyCause cause);

}  // namespace tds::bench
