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
  /// Every report is readable: a box waits until its pixels stand still over the same updates,
  /// a box without lines is reported only when it shows text, one that settles again on the
  /// picture of its report is not reported again, and the crop takes in every line of the box
  /// with a margin. Without, a box settles by its lines' areas alone, one without lines
  /// after `settle_updates` updates, and the crop is the box alone.
  bool readable_reports = true;
  /// Passes per second at most; 0 runs them back to back.
  double max_pass_rate = 0;
};

}  // namespace tds
