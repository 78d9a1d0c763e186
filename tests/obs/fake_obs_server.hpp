#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <string>
#include <thread>

namespace tds::testing {

/// A scripted obs-websocket server on a loopback port: it accepts one connection on a thread of
/// its own and plays `script` on it. Whatever the script throws is kept in `error`.
class FakeObsServer {
 public:
  using Socket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
  using Script = std::function<void(Socket&)>;

  explicit FakeObsServer(Script script);
  ~FakeObsServer();

  int port() const { return port_; }
  /// Waits for the script to end.
  void join();

  std::string requested_subprotocol;
  std::string error;

  static void send(Socket& ws, const boost::json::object& message);
  static boost::json::object receive(Socket& ws);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tds::testing
