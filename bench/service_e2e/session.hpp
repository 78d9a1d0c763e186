#pragma once

#include <boost/json/object.hpp>
#include <opencv2/core/types.hpp>
#include <optional>
#include <string>
#include <vector>

#include "service_e2e/scoring.hpp"
#include "service_e2e/truth.hpp"

namespace tds::bench {

/// A scripted session: the stand-in's scenario and the window the client selects.
struct SessionSetup {
  std::string name;
  std::string description;
  std::string scenario;         ///< scenario document; the stand-in's built-in one when empty
  std::string window;           ///< identifier of the window to select
  boost::json::object content;  ///< that window's content description, as in the scenario
  cv::Size window_size{1280, 720};
  double seconds = 60;                    ///< how long the detector runs
  std::vector<std::string> service_args;  ///< given to the service besides --verbose
};

/// One resource sample of the service process, `t` seconds after the detector started.
struct ProcessSample {
  double t = 0;
  double rss_bytes = 0;
  double cpu_seconds = 0;
};

/// What the client and /proc saw during one session.
struct SessionRecord {
  double start_wall = 0;                                 ///< "start_detector" answered
  double stop_wall = 0;                                  ///< "stop_detector" sent
  double detector_end_wall = 0;                          ///< "stop_detector" answered
  std::vector<std::pair<double, std::string>> messages;  ///< "text_detected" texts, by arrival
  std::vector<ProcessSample> samples;                    ///< about once a second
  std::vector<double> found_walls;        ///< when the bench saw each "found scannables!" line
  std::vector<std::string> settle_lines;  ///< its "settled box ..." debug lines, in order
  double service_cpu_seconds = 0;         ///< over the detector's run
  /// The service's last count of passes before the stop, and of those on an unchanged picture.
  long long tally_passes = 0;
  long long tally_unchanged = 0;
  double stand_in_cpu_seconds = 0;
  StandInLogs logs;
};

/// Runs the real service (with --verbose) in a fresh working directory with the model, connects a
/// client, selects the window, runs the detector for `spec.seconds` and stops it.
SessionRecord run_session(const SessionSetup& spec);

/// Decodes the crops, locates each in its screenshot and finds the scene time of its frame by
/// drawing the window again (see SceneFrames), and what the truth says of the lines in the crop
/// over the updates that the service compared.
std::vector<ReceivedReport> locate_reports(const SessionSetup& spec, const SessionRecord& record);

/// CPU and memory of the service with one connected client that does nothing, over `seconds`.
struct IdleRecord {
  double seconds = 0;
  double service_cpu_seconds = 0;
  double stand_in_cpu_seconds = 0;
  double rss_bytes = 0;
};
IdleRecord run_idle(const SessionSetup& spec, double seconds);

}  // namespace tds::bench
