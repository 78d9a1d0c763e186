/*
 * Reads the service's "settled box" debug line into a SettleInfo, measures from the truth how far
 * a box's text lines still grew, and weighs the two to name why a report came too early.
 * `parse_settle_line` and `line_truth` work independently; `early_cause` takes both results as
 * optionals, so a report with no debug line or no truth still gets an answer. Nothing here keeps
 * state between calls.
 */
#include "service_e2e/early_causes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "text_detector/tracking_object.hpp"

namespace tds::bench {
namespace {

constexpr std::string_view PREFIX = "settled box ";

// The text after " key=" up to the next space; nothing when the key is missing.
std::optional<std::string_view> field(std::string_view line, std::string_view key) {
  // The leading space and the trailing "=" make the match cover a whole key, so `tracked_lines` is
  // not found in the middle of a longer key.
  std::string needle(" ");
  needle.append(key).push_back('=');
  const auto at = line.find(needle);
  if (at == line.npos) return std::nullopt;
  const auto value = line.substr(at + needle.size());
  return value.substr(0, value.find(' '));
}

// Splits at commas: "0.01,0" gives 0.01 from positions 0 to 3, then 0 from position 5. An empty
// list gives an empty vector.
template <class T>
std::vector<T> numbers(std::string_view list) {
  std::vector<T> values;
  std::string text(list);
  for (std::size_t at = 0; at < text.size();) {
    const auto comma = std::min(text.find(',', at), text.size());
    values.push_back(static_cast<T>(std::stod(text.substr(at, comma - at))));
    at = comma + 1;
  }
  return values;
}

// `from_chars` stops at the first character that is not a digit and leaves `value` at 0 when no
// number can be read.
template <class T = int>
T whole_number(std::string_view text) {
  T value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Keeps the input order, which the pairing by index in `line_truth` relies on. Dropping lines
// without area also keeps that function from dividing by zero.
std::vector<cv::Rect2d> inside(const std::vector<cv::Rect2d>& lines, const cv::Rect2d& box) {
  std::vector<cv::Rect2d> kept;
  for (const auto& line : lines)
    if (line.area() > 0 && (line & box).area() >= 0.5 * line.area()) kept.push_back(line);
  return kept;
}

}  // namespace

std::optional<SettleInfo> parse_settle_line(std::string_view line) {
  if (line.starts_with("debug: ")) line.remove_prefix(7);
  if (!line.starts_with(PREFIX)) return std::nullopt;
  const auto tracked = field(line, "tracked_lines");
  const auto untracked = field(line, "untracked_line_scores");
  // An empty value after `untracked_line_scores=` still counts as present and gives an empty list.
  if (!tracked || !untracked) return std::nullopt;
  SettleInfo info;
  // "12 (dialogue):" after the prefix
  const auto head = line.substr(PREFIX.size());
  info.box_id = whole_number<long long>(head.substr(0, head.find(' ')));
  if (const auto open = head.find('('), close = head.find(')'); open < close && close != head.npos)
    info.box_class = std::string(head.substr(open + 1, close - open - 1));
  info.tracked_lines = whole_number(*tracked);
  // An absent field leaves the default from SettleInfo in place: one update, or an empty list.
  if (const auto n = field(line, "settle_updates")) info.settle_updates = whole_number(*n);
  if (const auto diffs = field(line, "line_diffs")) info.line_diffs = numbers<double>(*diffs);
  if (const auto diffs = field(line, "window_diffs")) info.window_diffs = numbers<double>(*diffs);
  info.untracked_line_scores = numbers<float>(*untracked);
  return info;
}

LineTruth line_truth(const std::vector<cv::Rect2d>& now, const std::vector<cv::Rect2d>& before,
                     const cv::Rect2d& box) {
  const auto lines = inside(now, box);
  const auto earlier = inside(before, box);
  LineTruth truth{static_cast<int>(lines.size()), 0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double area = lines[i].area();
    // A line without an earlier partner gets area 0, hence growth 1. One that widened from 180 to
    // 200 px at the same height gives 20 / 200 = 0.1.
    const double earlier_area = i < earlier.size() ? earlier[i].area() : 0;
    truth.growth = std::max(truth.growth, std::abs(area - earlier_area) / area);
  }
  return truth;
}

EarlyCause early_cause(const std::optional<SettleInfo>& settle,
                       const std::optional<LineTruth>& truth, float track_start_score) {
  if (!settle) return EarlyCause::UNKNOWN;
  const auto& scores = settle->untracked_line_scores;
  // The best score decides: one line at or above the start score is enough for UNCONFIRMED_LINE,
  // however low the others are.
  if (!scores.empty())
    return *std::max_element(scores.begin(), scores.end()) >= track_start_score
               ? EarlyCause::UNCONFIRMED_LINE
               : EarlyCause::LOW_SCORE_LINE;
  if (truth && truth->typed_lines > settle->tracked_lines) return EarlyCause::MISSED_LINE;
  // Reached with no typed line in the truth, or with no truth at all; the latter is why this comes
  // before the check below.
  if (settle->tracked_lines == 0) return EarlyCause::NO_LINE;
  if (!truth) return EarlyCause::UNKNOWN;
  return truth->growth > DIFF_THRESHOLD ? EarlyCause::BOX_NOISE : EarlyCause::SLOW_TYPING;
}

const char* cause_name(EarlyCause cause) {
  switch (cause) {
    case EarlyCause::UNCONFIRMED_LINE:
      return "line_without_id_new_track";
    case EarlyCause::LOW_SCORE_LINE:
      return "line_without_id_low_score";
    case EarlyCause::MISSED_LINE:
      return "line_missed_by_model";
    case EarlyCause::NO_LINE:
      return "no_line_detected";
    case EarlyCause::BOX_NOISE:
      return "box_noise";
    case EarlyCause::SLOW_TYPING:
      return "slow_typing";
    case EarlyCause::UNKNOWN:
      return "unknown";
  }
  return "";
}

}  // namespace tds::bench
