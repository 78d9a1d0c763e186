#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "common/cancelled.hpp"

namespace tds {

/// Wakes the tasks of one event loop that wait on it, as a condition variable does: a task checks
/// its condition, waits, and checks again once woken. Nothing is remembered: a `notify` with no
/// task waiting is lost, which the checks make harmless.
class Signal {
 public:
  explicit Signal(const boost::asio::any_io_executor& executor)
      : timer_(executor, boost::asio::steady_timer::time_point::max()) {}

  /// Wakes every task that waits now.
  void notify() { timer_.cancel(); }

  /// Suspends until the next `notify`; throws operation_aborted when the waiting task is (or has
  /// been) cancelled.
  boost::asio::awaitable<void> wait() {
    if (!co_await cancelled()) {
      boost::system::error_code woken;
      co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, woken));
    }
    if (co_await cancelled())
      throw boost::system::system_error(boost::asio::error::operation_aborted);
  }

 private:
  boost::asio::steady_timer timer_;  ///< never expires: only `notify` ends its waits
};

}  // namespace tds
