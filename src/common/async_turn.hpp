#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace tds {

/// Gives tasks of one event loop their turn one at a time, in the order they asked for it.
class AsyncTurn {
 public:
  /// Held while it lives; handing it back lets the next waiting task in.
  class Held {
   public:
    explicit Held(AsyncTurn& turn) : turn_(&turn) {}
    Held(Held&& other) noexcept : turn_(std::exchange(other.turn_, nullptr)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (turn_) turn_->token_.try_send(boost::system::error_code{});
    }

   private:
    AsyncTurn* turn_;
  };

  explicit AsyncTurn(const boost::asio::any_io_executor& executor) : token_(executor, 1) {
    token_.try_send(boost::system::error_code{});
  }

  /// Suspends until it is the caller's turn; cancelling the wait gives up the place in line.
  boost::asio::awaitable<Held> wait() {
    co_await token_.async_receive(boost::asio::use_awaitable);
    co_return Held(*this);
  }

 private:
  boost::asio::experimental::channel<void(boost::system::error_code)> token_;
};

}  // namespace tds
