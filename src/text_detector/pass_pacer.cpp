/*
 * Spaces the starts of passes by the clock: a noted start sets the earliest time for the next, and
 * pace() sleeps until then.
 */
#include "text_detector/pass_pacer.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>

#include "common/steady_clock.hpp"

namespace tds {

namespace asio = boost::asio;

PassPacer::PassPacer(double max_rate, Clock clock)
    : interval_(max_rate > 0 && std::isfinite(max_rate) ? 1 / max_rate : 0),
      clock_(std::move(clock)) {}

double PassPacer::wait_time() const {
  // Until a first start is noted, even a hold is ignored.
  if (interval_ <= 0 || !last_start_) return 0;
  // At 10 passes a second, a start at 2.00 leaves 0.06 s at 2.04; a hold already past changes
  // nothing.
  const double start = std::max(*last_start_ + interval_, hold_.value_or(*last_start_));
  return std::max(0.0, start - clock_());
}

double PassPacer::started() {
  const double now = clock_();
  if (interval_ > 0) last_start_ = now;
  return now;
}

asio::awaitable<double> PassPacer::pace() {
  if (const double wait = wait_time(); wait > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, steady_duration(wait));
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return started();
}

}  // namespace tds
