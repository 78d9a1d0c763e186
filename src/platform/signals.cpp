/*
 * Starts a single asynchronous wait for SIGINT or SIGTERM and passes the signal's number to the
 * callback.
 */
#ifndef _WIN32

#include "platform/signals.hpp"

#include <csignal>

namespace tds {

TerminationSignals::TerminationSignals(const boost::asio::any_io_executor& executor,
                                       std::function<void(int)> on_signal)
    : signals_(executor, SIGINT, SIGTERM) {
  signals_.async_wait(
      [on_signal = std::move(on_signal)](const boost::system::error_code& ec, int signal_number) {
        // A wait cancelled by destroying the signal set ends with an error, which must not reach
        // the callback.
        if (!ec) on_signal(signal_number);
      });
}

TerminationSignals::~TerminationSignals() = default;

}  // namespace tds

#endif
