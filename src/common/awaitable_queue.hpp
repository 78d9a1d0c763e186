#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <deque>

#include "common/signal.hpp"

namespace tds {

/// An unbounded first-in, first-out queue on one event loop. `put` never waits; `get` suspends
/// until an item is there (no polling), and ends with operation_aborted when its task is cancelled.
template <class T>
class AwaitableQueue {
 public:
  explicit AwaitableQueue(const boost::asio::any_io_executor& executor) : put_(executor) {}

  void put(T item) {
    items_.push_back(std::move(item));
    put_.notify();
  }

  boost::asio::awaitable<T> get() {
    while (items_.empty()) co_await put_.wait();
    T item = std::move(items_.front());
    items_.pop_front();
    co_return item;
  }

  bool empty() const { return items_.empty(); }

 private:
  std::deque<T> items_;
  Signal put_;
};

}  // namespace tds
