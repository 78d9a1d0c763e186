#include "text_detection_server/client_slot.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tds {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

ClientSlot::Lease::~Lease() {
  if (!slot_) return;
  slot_->state_ = State::FREE;
  slot_->released_.notify();
}

void ClientSlot::Lease::client_gone() const {
  if (slot_) slot_->state_ = State::TEARING_DOWN;
}

asio::awaitable<std::optional<ClientSlot::Lease>> ClientSlot::take() {
  asio::steady_timer deadline(co_await asio::this_coro::executor, teardown_wait_);
  bool waited_out = false;
  while (state_ == State::TEARING_DOWN && !waited_out) {
    const auto woken = co_await (released_.wait() || deadline.async_wait(asio::use_awaitable));
    waited_out = woken.index() == 1;
  }
  if (state_ != State::FREE) co_return std::nullopt;
  state_ = State::SERVING;
  co_return Lease(*this);
}

}  // namespace tds
