/*
 * Scores one bench session by comparing the reports a client received with the truth log's panels.
 * A first pass goes over the reports, puts each on the scene clock, finds the panel it overlaps
 * most and gives it a verdict. A second pass goes over the panels and derives recall and latency
 * from the first reports that the first pass remembered by panel. The totals and per-report lists
 * gather in one Score, which then turns itself into JSON.
 */
#include "service_e2e/scoring.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "support/stats.hpp"

namespace tds::bench {
namespace {

// Reports whose frame was grabbed this long after a panel's completion may still be in flight
// when the detector stops; panels completing later are not counted.
constexpr double END_MARGIN = 1.0;

// What a report of the panel must show: its box and every truth line of it, the speaker's name on a
// plate beside the box included.
cv::Rect2d readable_region(const TruthPanel& p) {
  // The union is a bounding rectangle, so any background between the box and a plate beside it
  // also counts in the IoU.
  cv::Rect2d region = p.box;
  for (const auto& line : p.lines) region |= line;
  return region;
}

}  // namespace

// Two 10x10 squares shifted by 5 along one axis share 50 of 150, giving 1/3. Two empty rectangles
// give 0 instead of dividing by zero.
double rect_iou(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  const double uni = a.area() + b.area() - inter;
  return uni > 0 ? inter / uni : 0;
}

// With a crop starting at x = 100, a line starting at 99.5 passes and one at 98.5 is cut. An empty
// list gives false.
bool cuts_a_line(const cv::Rect2d& crop, const std::vector<cv::Rect2d>& lines) {
  return std::any_of(lines.begin(), lines.end(), [&](const cv::Rect2d& line) {
    return line.x < crop.x - CUT_TOLERANCE || line.y < crop.y - CUT_TOLERANCE ||
           line.br().x > crop.br().x + CUT_TOLERANCE || line.br().y > crop.br().y + CUT_TOLERANCE;
  });
}

double Score::recall() const {
  return eligible_panels > 0 ? static_cast<double>(reported_panels) / eligible_panels : 0;
}

boost::json::object Score::to_json() const {
  const auto share = [this](int n) { return reports > 0 ? static_cast<double>(n) / reports : 0.0; };
  boost::json::object causes, cause_shares;
  // Walks the fixed list of causes, not the map, so a cause that never occurred still appears,
  // with 0.
  for (const EarlyCause cause : EARLY_CAUSES) {
    const auto found = early_causes.find(cause);
    const int n = found == early_causes.end() ? 0 : found->second;
    causes[cause_name(cause)] = n;
    cause_shares[cause_name(cause)] = early > 0 ? static_cast<double>(n) / early : 0.0;
  }
  return {{"eligible_panels", eligible_panels},
          {"reported_panels", reported_panels},
          {"recall", recall()},
          {"dialogue_panels", dialogue_panels},
          {"dialogue_reported", dialogue_reported},
          {"desc_panels", desc_panels},
          {"desc_reported", desc_reported},
          {"reports", reports},
          {"first_reports", first},
          {"duplicates", duplicates},
          {"duplicate_share", share(duplicates)},
          {"early", early},
          {"early_share", share(early)},
          {"early_causes", std::move(causes)},
          {"early_cause_shares", std::move(cause_shares)},
          {"false_reports", false_reports},
          {"empty_reports", empty_reports},
          {"empty_share", share(empty_reports)},
          {"cut_reports", cut_reports},
          {"cut_share", share(cut_reports)},
          {"false_share", share(false_reports)},
          {"unlocated", unlocated},
          {"latency_s", tds::bench::to_json(summarize(latencies))},
          {"iou", tds::bench::to_json(summarize(ious))}};
}

Score score_session(const StandInLogs& logs, const std::vector<ReceivedReport>& reports,
                    double start_wall, double stop_wall, float track_start_score, double min_iou) {
  Score score;
  const double start_t = start_wall - logs.scene_zero_wall;
  const double stop_t = stop_wall - logs.scene_zero_wall;
  const auto eligible = [&](const TruthPanel& p) {
    // With stop_t = 50, a panel complete at 49.0 counts and one at 49.5 does not.
    return p.complete >= start_t && p.complete <= stop_t - END_MARGIN;
  };

  std::map<int, const ReceivedReport*> first_report;  // by panel
  for (const auto& report : reports) {
    ++score.reports;
    // A report without a crop counts as both unlocated and false. It still adds one entry to each
    // per-report list, because callers read those lists by the report's index.
    if (!report.crop) {
      ++score.unlocated;
      ++score.false_reports;
      score.verdicts.push_back(Verdict::FALSE_REPORT);
      score.matched_panels.push_back(-1);
      score.matched_ious.push_back(0);
      score.empty_flags.push_back(false);
      score.cut_flags.push_back(false);
      continue;
    }
    double frame_t = report.wall - logs.scene_zero_wall;
    if (report.frame_t) {
      frame_t = *report.frame_t;
    } else {
      // The search needs grabs in ascending wall order. For grabs answered at 10.0, 10.2 and 10.4
      // and a report at 10.3, it stops at 10.4 and the one before, 10.2, supplies the scene time.
      // With no earlier grab, the arrival time stands in.
      const auto grab =
          std::upper_bound(logs.grabs.begin(), logs.grabs.end(), report.wall,
                           [](double wall, const FrameGrab& g) { return wall < g.wall; });
      if (grab != logs.grabs.begin()) frame_t = std::prev(grab)->t;
    }

    const TruthPanel* best = nullptr;
    double best_iou = 0;
    for (const auto& p : logs.panels) {
      if (p.shown > frame_t || p.left <= frame_t) continue;
      const double iou = rect_iou(cv::Rect2d(*report.crop), readable_region(p));
      // The strict comparison keeps the earlier panel on a tie and leaves best null when nothing
      // overlaps.
      if (iou > best_iou) {
        best_iou = iou;
        best = &p;
      }
    }
    Verdict verdict;
    if (best == nullptr || best_iou < min_iou) {
      verdict = Verdict::FALSE_REPORT;
      // Tested before the duplicate check and not remembered in first_report, so an early report
      // does not turn the panel's first settled report into a duplicate.
      ++score.false_reports;
    } else if (frame_t < best->complete) {
      verdict = Verdict::EARLY;
      ++score.early;
      ++score.early_causes[early_cause(report.settle, report.truth, track_start_score)];
    } else if (first_report.contains(best->panel)) {
      verdict = Verdict::DUPLICATE;
      ++score.duplicates;
    } else {
      verdict = Verdict::FIRST;
      ++score.first;
      first_report[best->panel] = &report;
      score.ious.push_back(best_iou);
    }
    const bool empty =
        verdict != Verdict::FALSE_REPORT && report.truth && report.truth->typed_lines == 0;
    // These two verdicts guarantee that best is set. Early reports are left out, as their text was
    // still incomplete.
    const bool cut = (verdict == Verdict::FIRST || verdict == Verdict::DUPLICATE) &&
                     cuts_a_line(cv::Rect2d(*report.crop), best->lines);
    score.empty_reports += empty;
    score.cut_reports += cut;
    score.empty_flags.push_back(empty);
    score.cut_flags.push_back(cut);
    score.verdicts.push_back(verdict);
    // A report below min_iou keeps its nearest panel here despite its false verdict.
    score.matched_panels.push_back(best ? best->panel : -1);
    score.matched_ious.push_back(best_iou);
  }

  for (const auto& p : logs.panels) {
    if (!eligible(p)) continue;
    const bool desc = p.class_name == "ui-desc";
    ++score.eligible_panels;
    ++(desc ? score.desc_panels : score.dialogue_panels);
    const auto it = first_report.find(p.panel);
    if (it == first_report.end()) continue;
    ++score.reported_panels;
    ++(desc ? score.desc_reported : score.dialogue_reported);
    const double complete_wall = logs.scene_zero_wall + p.complete;
    // Measured to the report's arrival, not to its frame: scene zero at 1000, text complete at
    // 12.5 and arrival at 1013.1 give 0.6 s.
    score.latencies.push_back(it->second->wall - complete_wall);
  }
  return score;
}

}  // namespace tds::bench
