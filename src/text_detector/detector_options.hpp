#pragma once

namespace tds {

/// Passes per second at most of the service's detector runs unless told otherwise
/// (--max-pass-rate).
inline constexpr double DEFAULT_MAX_PASS_RATE = 10;

/// How a detector run paces its passes and decides that a dialogue box has settled; the service's
/// settings fill it from the command line.
struct DetectorOptions {
  /// Collection updates over which every line of a box must keep its area before the box counts
  /// as settled; 1 compares each update with the one before only. Two hold back boxes whose lines
  /// still type slowly or whose line boxes wander, at 0.2 s more latency.
  int settle_updates = 2;
  /// Passes per second at most; 0 runs them back to back.
  double max_pass_rate = 0;
};

}  // namespace tds
