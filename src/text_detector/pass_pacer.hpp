#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>

namespace tds {

/// Keeps the starts of the detector's passes at least 1 / max_rate seconds apart, waiting only as
/// long as that needs: a pass that took longer than the interval is followed at once, without
/// catching up. While the picture stands still, the starts are at least `still_interval` apart
/// (when that is the longer). A rate of 0 never waits, still picture or not.
class PassPacer {
 public:
  using Clock = std::function<double()>;  ///< seconds, monotonic

  PassPacer(double max_rate, Clock clock, double still_interval = 0);

  /// Notes whether the last pass's picture was the same as the one before.
  void set_still(bool still) { still_ = still; }

  /// Seconds to wait from now before the next pass may start (0 when it may start now).
  double wait_time() const;
  /// Notes that a pass starts now; returns the clock's time of that start.
  double started();
  /// Waits `wait_time` on the running executor's timer, then notes the start and returns its
  /// time: never less than the interval after the previous start, on this clock.
  boost::asio::awaitable<double> pace();

 private:
  double interval() const;

  double interval_;
  double still_interval_;
  bool still_ = false;
  Clock clock_;
  std::optional<double> last_start_;
};

}  // namespace tds
