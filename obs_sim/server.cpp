/*
 * Accepts loopback connections and starts a detached coroutine for each, so the loop goes on
 * accepting while sessions run; broadcast hands events to the sessions registered in sessions_.
 */
#include "server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <iostream>

#include "session.hpp"

namespace obs_sim {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<void> Server::run() {
  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                               static_cast<unsigned short>(port_));
  try {
    acceptor.open(endpoint.protocol());
    // Has to be set before bind to take effect: it lets a restarted process bind while old
    // connections still linger on the port.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  } catch (const boost::system::system_error& e) {
    std::cerr << "obs-sim: the WebSocket server could not listen on 127.0.0.1:" << port_ << ": "
              << e.code().message() << std::endl;
    co_return;
  }
  std::cerr << "obs-sim: WebSocket server listening on 127.0.0.1:" << port_ << std::endl;
  for (;;) {
    // redirect_error puts a failed accept in `ec`, where an exception would end the loop.
    boost::system::error_code ec;
    tcp::socket socket =
        co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // That client is gone, or the process is out of descriptors: pause, then serve on.
      asio::steady_timer pause(executor, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);  // big answers go out without waiting for ACKs
    auto session = std::make_shared<Session>(std::move(socket), *this, context_);
    // The coroutine takes over the shared pointer, which keeps the session alive beyond this
    // iteration.
    asio::co_spawn(executor, Session::run(std::move(session)), asio::detached);
  }
}

void Server::broadcast(const std::vector<Event>& events) {
  for (const auto& event : events) {
    // The text is built once per event and shared by the sessions. deliver_event must not add or
    // remove a session, since the loop below is walking the set.
    const std::string text = event_text(event);
    for (Session* session : sessions_) session->deliver_event(text, event.intent);
  }
}

}  // namespace obs_sim
