#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>

namespace tds {

/// Runs `task` to its end and hands back its failure, or null when it succeeded. The awaitable
/// operator `||` waits for the first task that succeeds; through this, a failure ends the race
/// as well and cancels the others.
inline boost::asio::awaitable<std::exception_ptr> ending_of(boost::asio::awaitable<void> task) {
  std::exception_ptr failure;
  try {
    co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return failure;
}

}  // namespace tds
