/*
 * Runs a single coroutine that alternates between accepting and, after a failure, pausing. The
 * failure count and the pause length describe the current episode, and the next accepted
 * connection resets both.
 */
#include "common/accept_loop.hpp"

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace tds {

namespace asio = boost::asio;
using asio::ip::tcp;

// The parameters are references used across suspensions, so the caller must keep all three alive
// until the coroutine ends.
asio::awaitable<void> accept_loop(tcp::acceptor& acceptor,
                                  const std::function<void(tcp::socket)>& serve,
                                  const std::function<void(const std::string&)>& log) {
  constexpr auto FIRST_PAUSE = std::chrono::milliseconds(10);
  constexpr auto LONGEST_PAUSE = std::chrono::seconds(1);
  asio::steady_timer pause(acceptor.get_executor());
  std::chrono::milliseconds next_pause = FIRST_PAUSE;
  unsigned failed = 0;  // attempts of the current episode
  while (acceptor.is_open()) {
    boost::system::error_code ec;
    tcp::socket socket =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // Closing the acceptor aborts the pending accept; that is the normal end and is not logged.
    if (ec == asio::error::operation_aborted) co_return;
    if (!ec) {
      if (failed > 0)
        log("Accepting connections again, after " + std::to_string(failed) + " failed attempts");
      failed = 0;
      next_pause = FIRST_PAUSE;
      serve(std::move(socket));
      continue;
    }
    if (failed++ == 0)
      log("Cannot accept connections: " + ec.message() +
          "; serving the open ones and trying again");
    pause.expires_after(next_pause);
    // The pauses run 10, 20, 40 and so on to 640 ms, then stay at 1000 ms.
    next_pause = std::min<std::chrono::milliseconds>(next_pause * 2, LONGEST_PAUSE);
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace tds
