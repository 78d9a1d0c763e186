/*
 * Passes requests and progress between coroutines by setting one state and cancelling a
 * never-expiring timer, which wakes whoever waits. A normal cycle goes from IDLE through STARTING,
 * RUNNING and STOPPING back to IDLE. Waiters test their condition in a loop, as a wake says only
 * that something changed.
 */
#include "text_detection_server/detector_switch.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace tds {

namespace asio = boost::asio;

DetectorSwitch::DetectorSwitch(const asio::any_io_executor& executor) : changed_(executor) {
  changed_.expires_at(asio::steady_timer::time_point::max());
}

asio::awaitable<void> DetectorSwitch::start(FrameStream frames) {
  co_await stop();
  frames_ = std::move(frames);
  set(State::STARTING);
  // A run that fails before it has begun ends the session, which cancels this wait.
  while (state_ != State::RUNNING) co_await changed();
}

asio::awaitable<void> DetectorSwitch::stop() {
  if (state_ == State::IDLE) co_return;
  set(State::STOPPING);
  while (state_ != State::IDLE) co_await changed();
}

asio::awaitable<FrameStream> DetectorSwitch::next_start() {
  while (!frames_) co_await changed();
  FrameStream frames = std::move(*frames_);
  // A moved-from optional still holds a value; without the reset the next call would return at
  // once with moved-from frames.
  frames_.reset();
  co_return frames;
}

void DetectorSwitch::started() {
  set(State::RUNNING);
}

asio::awaitable<void> DetectorSwitch::stop_requested() {
  while (state_ != State::STOPPING) co_await changed();
}

void DetectorSwitch::ended() {
  set(State::IDLE);
}

void DetectorSwitch::set(State state) {
  state_ = state;
  changed_.cancel();
}

asio::awaitable<void> DetectorSwitch::changed() {
  boost::system::error_code ec;
  co_await changed_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // A state change and a cancelled task both end the wait with an error, so only the cancellation
  // state tells them apart.
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace tds
