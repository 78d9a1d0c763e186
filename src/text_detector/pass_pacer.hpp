#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>

namespace tds {

/// Keeps the starts of the detector's passes at least 1 / max_rate seconds apart, waiting only as
/// long as that needs: a pass that took longer than the interval is followed at once, without
/// catching up. While a hold is set (the picture stands still), a pass starts no earlier than the
/// hold's time either. A rate of 0 never waits, held or not.
class PassPacer {
 public:
  using Clock = std::function<double()>;  ///< seconds, monotonic

  PassPacer(double max_rate, Clock clock);

  /// The clock's time before which the next pass may not start; none: the rate alone.
  void hold_until(std::optional<double> time) { hold_ = time; }

  /// Seconds to wait from now before the next pass may start (0 when it may start now).
  double wait_time() const;
  /// Notes that a pass starts now; returns the clock's time of that start.
  double started();
  /// Waits `wait_time` on the running executor's timer, then notes the start and returns its
  /// time: never less than the interval after the previous start, on this clock.
  boost::asio::awaitable<double> pace();

 private:
  double interval_;
  std::optional<double> hold_;
  Clock clock_;
  std::optional<double> last_start_;
};

}  // namespace tds
