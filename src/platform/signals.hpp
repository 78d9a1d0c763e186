#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/signal_set.hpp>
#include <functional>

namespace tds {

/// While it lives, SIGINT and SIGTERM no longer end the process; instead `on_signal` runs once on
/// the executor's thread with the signal's number.
class TerminationSignals {
 public:
  TerminationSignals(const boost::asio::any_io_executor& executor,
                     std::function<void(int)> on_signal);
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  boost::asio::signal_set signals_;
};

}  // namespace tds
