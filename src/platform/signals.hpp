#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <boost/asio/signal_set.hpp>
#endif

namespace tds {

/// While it lives, the requests to end the process no longer end it; instead `on_signal` runs
/// once on the executor's thread. Linux: SIGINT and SIGTERM, with the signal's number. Windows:
/// the console's Ctrl-C (SIGINT), Ctrl-Break, closing the console window, logoff and shutdown
/// (SIGTERM; logoff and shutdown also as messages to a hidden window); for the last three Windows
/// ends the process once the handler returns, so the handler waits until `on_signal` has run.
/// One instance at a time.
class TerminationSignals {
 public:
  TerminationSignals(const boost::asio::any_io_executor& executor,
                     std::function<void(int)> on_signal);
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  ~TerminationSignals();

#ifdef _WIN32
  struct State;  ///< shared with the console's handler thread

 private:
  std::shared_ptr<State> state_;
#else
 private:
  boost::asio::signal_set signals_;
#endif
};

}  // namespace tds
