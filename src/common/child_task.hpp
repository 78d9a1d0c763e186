#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <exception>
#include <memory>

#include "common/signal.hpp"

namespace tds {

/// A task that runs beside the one that started it, on the same event loop: asked to end through
/// a cancellation signal, and awaited through its completion. The task may use its owner's
/// members, so the owner awaits its end before letting it go; destroying it earlier only asks it
/// to end.
class ChildTask {
 public:
  /// Starts `body` at the next turn of the event loop; `changed` is notified when it ends.
  ChildTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> body,
            Signal& changed);
  ChildTask(const ChildTask&) = delete;
  ChildTask& operator=(const ChildTask&) = delete;
  ~ChildTask();

  /// Asks the task to end (terminal cancellation); its end is still to be awaited.
  void stop();
  bool stop_requested() const { return state_->stop_requested; }
  bool ended() const { return state_->ended; }
  /// Once it has ended: its failure, or null when it returned.
  std::exception_ptr failure() const { return state_->failure; }
  /// Suspends until the task has ended; throws operation_aborted when the waiting task is
  /// cancelled.
  boost::asio::awaitable<void> wait();

 private:
  // Shared with the completion, which may come after the owner has let the task go.
  struct State {
    boost::asio::cancellation_signal cancel;
    Signal* changed = nullptr;
    bool stop_requested = false;
    bool ended = false;
    std::exception_ptr failure;
  };
  std::shared_ptr<State> state_;
  Signal& changed_;
};

}  // namespace tds
