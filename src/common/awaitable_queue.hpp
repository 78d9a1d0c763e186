#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <deque>

namespace tds {

/// An unbounded first-in, first-out queue on one event loop. `put` never waits; `get` suspends
/// until an item is there (no polling), and ends with operation_aborted when its task is cancelled.
template <class T>
class AwaitableQueue {
 public:
  explicit AwaitableQueue(const boost::asio::any_io_executor& executor) : signal_(executor) {}

  void put(T item) {
    items_.push_back(std::move(item));
    signal_.cancel_one();
  }

  boost::asio::awaitable<T> get() {
    while (items_.empty()) {
      signal_.expires_at(boost::asio::steady_timer::time_point::max());
      boost::system::error_code ec;
      co_await signal_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      auto state = co_await boost::asio::this_coro::cancellation_state;
      if (state.cancelled() != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    T item = std::move(items_.front());
    items_.pop_front();
    co_return item;
  }

  bool empty() const { return items_.empty(); }

 private:
  std::deque<T> items_;
  boost::asio::steady_timer signal_;
};

}  // namespace tds
