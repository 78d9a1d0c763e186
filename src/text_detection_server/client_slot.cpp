/*
 * Hands one slot from client to client through a three-state flag and a timer that never expires.
 * Destroying a lease sets the state to FREE and then cancels the timer, which wakes the coroutines
 * waiting in take(). No lock guards the state, so these calls must not run concurrently.
 */
#include "text_detection_server/client_slot.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tds {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

ClientSlot::Lease::~Lease() {
  if (!slot_) return;
  slot_->state_ = State::FREE;
  slot_->released_.cancel();
}

void ClientSlot::Lease::client_gone() const {
  if (slot_) slot_->state_ = State::TEARING_DOWN;
}

ClientSlot::ClientSlot(const asio::any_io_executor& executor) : released_(executor) {
  released_.expires_at(asio::steady_timer::time_point::max());
}

asio::awaitable<std::optional<ClientSlot::Lease>> ClientSlot::take() {
  asio::steady_timer deadline(co_await asio::this_coro::executor, TEARDOWN_WAIT);
  // Tested again after each wake: of two waiting newcomers, the first to resume takes the slot and
  // the second gets nothing.
  while (state_ == State::TEARING_DOWN) {
    const auto woken = co_await (released() || deadline.async_wait(asio::use_awaitable));
    if (woken.index() == 1) break;
  }
  if (state_ != State::FREE) co_return std::nullopt;
  state_ = State::SERVING;
  co_return Lease(*this);
}

asio::awaitable<void> ClientSlot::released() {
  boost::system::error_code ignored;
  co_await released_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace tds
