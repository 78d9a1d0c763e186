#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

namespace tds {

/// The names of finished waits, in the order they finished. Holds at most one entry per wait,
/// so it never has to make a finishing wait wait.
class FinishedWaits {
 public:
  FinishedWaits(const boost::asio::any_io_executor& executor, std::size_t waits)
      : channel_(executor, waits) {}

  void report(std::string_view name) { channel_.try_send(boost::system::error_code{}, name); }
  /// The name of the oldest finished wait not yet taken; suspends until there is one.
  boost::asio::awaitable<std::string_view> next() {
    return channel_.async_receive(boost::asio::use_awaitable);
  }

 private:
  boost::asio::experimental::channel<void(boost::system::error_code, std::string_view)> channel_;
};

/// One named wait: an operation run as a task of its own, with its own cancellation signal.
/// Once it ends, its result (or failure) is kept here until a dispatch step takes it.
/// The owner must keep the wait alive until the task has ended (`running()` false).
template <class T>
class Wait {
 public:
  explicit Wait(std::string_view name) : name(name) {}
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;

  /// Starts `operation` at the next turn of the event loop; its end is reported to `finished`.
  void arm(const boost::asio::any_io_executor& executor,
           boost::asio::awaitable<std::optional<T>> operation, FinishedWaits& finished) {
    result_.reset();
    failure_ = nullptr;
    running_ = true;
    boost::asio::co_spawn(
        executor, std::move(operation),
        boost::asio::bind_cancellation_slot(
            signal_.slot(), [this, &finished](std::exception_ptr failure, std::optional<T> result) {
              running_ = false;
              failure_ = failure;
              result_ = std::move(result);
              finished.report(name);
            }));
  }

  /// The outcome of the finished task: its result, nothing when it was cancelled, or its
  /// failure rethrown.
  std::optional<T> take() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::exchange(result_, std::nullopt);
  }

  /// Asks the task to end; it finishes quietly with nothing at its next suspension point.
  void cancel() { signal_.emit(boost::asio::cancellation_type::terminal); }

  bool running() const { return running_; }

  const std::string_view name;

 private:
  boost::asio::cancellation_signal signal_;
  std::optional<T> result_;
  std::exception_ptr failure_;
  bool running_ = false;
};

}  // namespace tds
