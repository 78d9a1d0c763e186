#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace obs_sim_test {

/// What a WsTestClient call throws when its time-out passes.
struct Timeout : std::runtime_error {
  Timeout() : std::runtime_error("timed out") {}
};

/// A plain obs-websocket client for tests, written from the protocol's description: each call
/// blocks until done and throws std::runtime_error after a generous time-out.
class WsTestClient {
 public:
  /// Connects to 127.0.0.1:`port` and completes the WebSocket handshake, offering
  /// `subprotocol` unless it is empty. Reads the Hello.
  explicit WsTestClient(int port, const std::string& subprotocol = "obswebsocket.json");

  /// The Hello's data.
  const boost::json::object& hello() const { return hello_; }
  /// The subprotocol that the server chose; empty when none.
  const std::string& subprotocol() const { return subprotocol_; }

  /// Sends Identify: rpcVersion 1, the authentication string for `password` when given, and
  /// `subscriptions` when given. Returns the Identified data; throws if the server closes.
  boost::json::object identify(const std::optional<std::string>& password,
                               std::optional<std::int64_t> subscriptions = std::nullopt);

  /// Sends a Request and returns its RequestResponse data; events that arrive meanwhile are kept
  /// in `events()`. `data` is left out when absent.
  boost::json::object request(
      const std::string& type,
      const std::optional<boost::json::object>& data = boost::json::object{});

  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);
  /// The next message's text; throws when the connection closes.
  std::string receive_text();
  /// The next message as a JSON object.
  boost::json::object receive();
  /// Reads until the server closes the connection and returns its close frame.
  boost::beast::websocket::close_reason wait_close();
  /// The next message if one arrives within `wait`; the client is unusable after nullopt.
  std::optional<std::string> receive_within(std::chrono::milliseconds wait);

  std::vector<boost::json::object>& events() { return events_; }

 private:
  template <class Operation>
  void run(Operation&& start, std::chrono::milliseconds timeout);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::json::object hello_;
  std::string subprotocol_;
  std::vector<boost::json::object> events_;
  int next_request_id_ = 1;
};

/// base64(sha256(base64(sha256(password + salt)) + challenge)), computed here on its own.
std::string auth_response(const std::string& password, const std::string& salt,
                          const std::string& challenge);

}  // namespace obs_sim_test
