#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service_e2e/early_causes.hpp"
#include "service_e2e/truth.hpp"

namespace tds::bench {

/// One "text_detected" as the client saw it: when it arrived, where its crop lies in the frame
/// (absent when the crop could not be located) and the scene time of its frame, when known.
struct ReceivedReport {
  double wall = 0;
  /// When the bench first saw the service's "found scannables!" line for it. The bench reads the
  /// log after each message and at least every 50 ms, so this stamp most often comes after the
  /// report itself: it bounds the grabs that may have made the report's frame, and times nothing.
  std::optional<double> found_wall;
  std::optional<cv::Rect> crop;
  double locate_diff = 0;
  std::optional<double> frame_t;
  std::optional<SettleInfo> settle;  ///< the service's debug line for it
  std::optional<LineTruth> truth;    ///< what the truth says of the lines in its crop
};

/// What a report turned out to be.
enum class Verdict {
  FIRST,         ///< the first report of a panel's settled text
  DUPLICATE,     ///< a further report of a panel already reported while settled
  EARLY,         ///< fits a panel whose text was still typing in the reported frame
  FALSE_REPORT,  ///< fits no panel on screen
};

/// The comparison of one session's reports with the truth.
struct Score {
  int eligible_panels = 0;  ///< completed within the detector's run, at least 1 s before its end
  int reported_panels = 0;  ///< eligible panels reported at least once while settled
  int dialogue_panels = 0, dialogue_reported = 0;
  int desc_panels = 0, desc_reported = 0;
  int reports = 0, first = 0, duplicates = 0, early = 0, false_reports = 0, unlocated = 0;
  /// Reports of a panel on screen with no typed line of the truth inside the crop (at least half
  /// of the line), and reports of a complete panel whose crop does not hold each of the panel's
  /// lines wholly (within CUT_TOLERANCE).
  int empty_reports = 0, cut_reports = 0;
  std::vector<double> latencies;             ///< s, text complete -> first report, eligible panels
  std::vector<double> ious;                  ///< of first reports with their panel's box
  std::vector<Verdict> verdicts;             ///< one per report
  std::vector<int> matched_panels;           ///< per report: the panel it fits best, -1 for none
  std::vector<double> matched_ious;          ///< per report: IoU with that panel
  std::vector<bool> empty_flags, cut_flags;  ///< per report
  std::map<EarlyCause, int> early_causes;    ///< early reports by cause

  double recall() const;
  boost::json::object to_json() const;
};

/// Matches each report to the panel on screen in its frame whose box, with its truth lines (a
/// speaker's name beside the box), overlaps its crop most (IoU >= `min_iou`), and judges it. A
/// report without a known frame time is taken to show the last 1280x720 grab answered before it
/// arrived. `start_wall` and `stop_wall` bound the detector's run. Early reports are told apart by
/// `early_cause` with `track_start_score`.
Score score_session(const StandInLogs& logs, const std::vector<ReceivedReport>& reports,
                    double start_wall, double stop_wall, float track_start_score,
                    double min_iou = 0.5);

/// Frame pixels by which a truth line may reach beyond a crop without counting as cut: the truth's
/// whole window pixels scaled to the frame.
inline constexpr double CUT_TOLERANCE = 1.0;

/// Whether `crop` cuts one of `lines`: one of them does not lie wholly inside it.
bool cuts_a_line(const cv::Rect2d& crop, const std::vector<cv::Rect2d>& lines);

/// Intersection over union of two rectangles.
double rect_iou(const cv::Rect2d& a, const cv::Rect2d& b);

}  // namespace tds::bench
