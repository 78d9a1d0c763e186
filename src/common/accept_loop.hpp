#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

namespace tds {

/// Accepts connections on `acceptor` until it is closed, and hands each to `serve`, which must
/// return at once (it spawns the connection's task). When accepting fails, typically because the
/// process is out of descriptors (EMFILE, ENFILE), it keeps the connections it has, pauses (10 ms,
/// doubling up to 1 s) and tries again; `log` hears of each such episode twice: when it begins,
/// with the error, and when a connection is accepted again.
boost::asio::awaitable<void> accept_loop(
    boost::asio::ip::tcp::acceptor& acceptor,
    const std::function<void(boost::asio::ip::tcp::socket)>& serve,
    const std::function<void(const std::string&)>& log);

}  // namespace tds
