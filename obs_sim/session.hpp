#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <string>
#include <vector>

#include "common/awaitable_queue.hpp"
#include "protocol.hpp"

namespace obs_sim {

class Server;

/// One client connection: the WebSocket handshake, then the obs-websocket session. Messages
/// leave in order through one writer task; events of other sessions join the same queue.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(boost::asio::ip::tcp::socket socket, Server& server, ProtocolContext& context);

  /// Runs the connection until it closes.
  static boost::asio::awaitable<void> run(std::shared_ptr<Session> self);

  /// Sends `text` if the client is identified and subscribed to events of `intent`.
  void deliver_event(const std::string& text, std::int64_t intent);

 private:
  struct Outgoing {
    enum class Kind { text, close, drop, stop } kind;
    std::string text;
    std::uint16_t code = 0;
  };

  boost::asio::awaitable<void> accept();
  boost::asio::awaitable<void> read_loop();
  boost::asio::awaitable<void> write_loop();
  void queue(const Reply& reply);
  /// Queues `messages` after `seconds`, unless the session is closing by then.
  static boost::asio::awaitable<void> send_later(std::shared_ptr<Session> self,
                                                 std::vector<std::string> messages, double seconds);

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  Server& server_;
  ObsProtocol protocol_;
  tds::AwaitableQueue<Outgoing> outbox_;
  bool closing_ = false;
};

}  // namespace obs_sim
