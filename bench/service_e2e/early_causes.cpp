#include "service_e2e/early_causes.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace tds::bench {
namespace {

constexpr std::string_view PREFIX = "settled box ";
constexpr std::string_view TRACKED = "tracked_lines=";
constexpr std::string_view UNTRACKED = " untracked_line_scores=";

}  // namespace

std::optional<SettleInfo> parse_settle_line(std::string_view line) {
  if (line.starts_with("debug: ")) line.remove_prefix(7);
  if (!line.starts_with(PREFIX)) return std::nullopt;
  const auto tracked = line.find(TRACKED);
  const auto untracked = line.find(UNTRACKED);
  if (tracked == line.npos || untracked == line.npos) return std::nullopt;
  SettleInfo info;
  const auto count = line.substr(tracked + TRACKED.size());
  std::from_chars(count.data(), count.data() + count.size(), info.tracked_lines);
  std::string scores(line.substr(untracked + UNTRACKED.size()));
  for (std::size_t at = 0; at < scores.size();) {
    const auto comma = std::min(scores.find(',', at), scores.size());
    info.untracked_line_scores.push_back(std::stof(scores.substr(at, comma - at)));
    at = comma + 1;
  }
  return info;
}

EarlyCause early_cause(const std::optional<SettleInfo>& settle, float track_start_score) {
  if (!settle) return EarlyCause::UNKNOWN;
  const auto& scores = settle->untracked_line_scores;
  if (!scores.empty())
    return *std::max_element(scores.begin(), scores.end()) >= track_start_score
               ? EarlyCause::UNCONFIRMED_LINE
               : EarlyCause::LOW_SCORE_LINE;
  return settle->tracked_lines > 0 ? EarlyCause::UNDER_5_PERCENT : EarlyCause::NO_LINE;
}

const char* cause_name(EarlyCause cause) {
  switch (cause) {
    case EarlyCause::UNCONFIRMED_LINE:
      return "line_without_id_new_track";
    case EarlyCause::LOW_SCORE_LINE:
      return "line_without_id_low_score";
    case EarlyCause::UNDER_5_PERCENT:
      return "lines_grew_under_5pct";
    case EarlyCause::NO_LINE:
      return "no_line_detected";
    case EarlyCause::UNKNOWN:
      return "unknown";
  }
  return "";
}

}  // namespace tds::bench
