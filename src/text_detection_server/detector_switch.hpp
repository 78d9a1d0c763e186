#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>

#include "text_detector/frame_stream.hpp"

namespace tds {

/// Carries a session's "start_detector" and "stop_detector" to its detector task and back, on one
/// event loop: the requests wait until the task has begun or ended the run.
class DetectorSwitch {
 public:
  explicit DetectorSwitch(const boost::asio::any_io_executor& executor);

  // The requests' side.
  /// Ends the run there is, hands `frames` to the task and waits until the new run has begun.
  boost::asio::awaitable<void> start(FrameStream frames);
  /// Asks the run there is to end and waits until it has; at once when none runs.
  boost::asio::awaitable<void> stop();

  // The detector task's side.
  /// The frames of the next run that a request asks for.
  boost::asio::awaitable<FrameStream> next_start();
  /// The run has begun.
  void started();
  /// Ends when a request asks the run to end.
  boost::asio::awaitable<void> stop_requested();
  /// The run has ended.
  void ended();

 private:
  enum class State { IDLE, STARTING, RUNNING, STOPPING };
  void set(State state);
  /// Suspends until the state changes; throws operation_aborted when the waiting task is
  /// cancelled.
  boost::asio::awaitable<void> changed();

  State state_ = State::IDLE;
  std::optional<FrameStream> frames_;
  boost::asio::steady_timer changed_;  ///< never expires; cancelled at every change
};

}  // namespace tds
