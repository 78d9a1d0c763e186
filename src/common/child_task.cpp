/*
 * Ties a spawned coroutine to its owner through a shared state: the owner sets the stop request
 * there, and the completion records the end and the failure before it notifies. The completion
 * holds its own pointer to the state, so it can run after the owner is gone.
 */
#include "common/child_task.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>

namespace tds {

namespace asio = boost::asio;

ChildTask::ChildTask(const asio::any_io_executor& executor, asio::awaitable<void> body,
                     Signal& changed)
    : state_(std::make_shared<State>()), changed_(changed) {
  state_->changed = &changed;
  asio::co_spawn(executor, std::move(body),
                 asio::bind_cancellation_slot(state_->cancel.slot(),
                                              [state = state_](std::exception_ptr failure) {
                                                state->ended = true;
                                                state->failure = failure;
                                                if (state->changed) state->changed->notify();
                                              }));
}

ChildTask::~ChildTask() {
  // Cleared before stopping, since the signal may no longer exist when the completion runs.
  state_->changed = nullptr;
  if (!state_->ended) stop();
}

void ChildTask::stop() {
  state_->stop_requested = true;
  state_->cancel.emit(asio::cancellation_type::terminal);
}

asio::awaitable<void> ChildTask::wait() {
  while (!state_->ended) co_await changed_.wait();
}

}  // namespace tds
