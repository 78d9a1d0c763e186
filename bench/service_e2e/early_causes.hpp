#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tds::bench {

/// What the service's debug line "settled box ..." said about a box it reported: the lines its
/// tracker followed inside the box, and the scores of the line detections inside it that had no
/// track id.
struct SettleInfo {
  int tracked_lines = 0;
  std::vector<float> untracked_line_scores;
};

/// The SettleInfo of a "settled box 12 (dialogue): tracked_lines=2 untracked_line_scores=0.45"
/// line (with or without the "debug: " in front); nothing for any other line.
std::optional<SettleInfo> parse_settle_line(std::string_view line);

/// Why a box was reported while its text was still typing.
enum class EarlyCause {
  UNCONFIRMED_LINE,  ///< a line inside had no id though it scored high enough to start a track
  LOW_SCORE_LINE,    ///< a line inside had no id and scored too low to start a track
  UNDER_5_PERCENT,   ///< every line inside was tracked and grew by under 5 %
  NO_LINE,           ///< no line detected inside at all: the box counted as empty
  UNKNOWN,           ///< no debug line for the report
};
inline constexpr EarlyCause EARLY_CAUSES[] = {
    EarlyCause::UNCONFIRMED_LINE, EarlyCause::LOW_SCORE_LINE, EarlyCause::UNDER_5_PERCENT,
    EarlyCause::NO_LINE, EarlyCause::UNKNOWN};

/// The cause of an early report from its debug line; `track_start_score` is the lowest score at
/// which the service's tracker starts a track. Untracked lines come first: with them the box
/// would not have counted as settled.
EarlyCause early_cause(const std::optional<SettleInfo>& settle, float track_start_score);
const char* cause_name(EarlyCause cause);

}  // namespace tds::bench
