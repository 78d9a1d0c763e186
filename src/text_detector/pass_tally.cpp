/*
 * Counts passes and returns the running totals when a pass reaches the deadline.
 */
#include "text_detector/pass_tally.hpp"

namespace tds {

std::optional<std::string> PassTally::count(bool unchanged_picture, double now) {
  ++passes_;
  if (unchanged_picture) ++unchanged_;
  if (!next_line_) next_line_ = now + PASS_TALLY_PERIOD;
  if (now < *next_line_) return std::nullopt;
  // Counted from now, so a long gap yields one line, not several.
  next_line_ = now + PASS_TALLY_PERIOD;
  return "passes: " + std::to_string(passes_) + " (" + std::to_string(unchanged_) +
         " on an unchanged picture, model not run)";
}

}  // namespace tds
