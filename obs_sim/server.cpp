/*
 * Listens on loopback, starts a coroutine for each client and fans events out to the sessions.
 * Sessions enter and leave `sessions_` through Registration, and broadcast walks that set.
 */
#include "server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <iostream>

#include "common/accept_loop.hpp"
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
    // Has to precede bind to take effect; it lets a restarted simulator reuse a port whose old
    // connections still linger.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  } catch (const boost::system::system_error& e) {
    std::cerr << "obs-sim: the WebSocket server could not listen on 127.0.0.1:" << port_ << ": "
              << e.code().message() << std::endl;
    co_return;
  }
  std::cerr << "obs-sim: WebSocket server listening on 127.0.0.1:" << port_ << std::endl;
  // Capturing by reference works because these locals stay in the coroutine's frame while
  // accept_loop is awaited.
  const auto serve = [&](tcp::socket socket) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);  // big answers go out without waiting for ACKs
    auto session = std::make_shared<Session>(std::move(socket), *this, context_);
    // The shared_ptr is handed to the session's coroutine, as nothing here keeps it.
    asio::co_spawn(executor, Session::run(std::move(session)), asio::detached);
  };
  co_await tds::accept_loop(acceptor, serve, [](const std::string& line) {
    std::cerr << "obs-sim: " << line << std::endl;
  });
}

void Server::broadcast(const std::vector<Event>& events) {
  for (const auto& event : events) {
    // Serialized once per event and shared by all sessions; the intent goes along for
    // deliver_event. A session must not be unregistered during the inner loop, since erasing the
    // current element would invalidate the iterator.
    const std::string text = event_text(event);
    for (Session* session : sessions_) session->deliver_event(text, event.intent);
  }
}

}  // namespace obs_sim
