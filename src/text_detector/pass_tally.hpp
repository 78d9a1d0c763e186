#pragma once

#include <optional>
#include <string>

namespace tds {

/// Seconds between two of the detector's debug lines that count its passes.
inline constexpr double PASS_TALLY_PERIOD = 5.0;

/// Counts a detector run's passes, and those among them whose picture was the same as the pass
/// before (the model did not run), for a debug line every PASS_TALLY_PERIOD seconds, such as
/// `passes: 412 (398 on an unchanged picture, model not run)`; the counts run from the run's start.
class PassTally {
 public:
  /// Counts one pass at `now` (seconds); the line, when one is due.
  std::optional<std::string> count(bool unchanged_picture, double now);

 private:
  long long passes_ = 0;
  long long unchanged_ = 0;
  std::optional<double> next_line_;
};

}  // namespace tds
