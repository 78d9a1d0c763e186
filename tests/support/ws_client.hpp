#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tds::testing {

using namespace std::chrono_literals;

/// A WebSocket client for tests with a synchronous interface. Messages are read in the
/// background of every call (a read is always pending), so waiting for one message with a
/// time-out never disturbs the connection.
class WsClient {
 public:
  /// Connects to ws://`address`:`port`/, retrying for up to `timeout` while nothing listens.
  /// Sends an Origin header when `origin` is given and offers `subprotocol` unless it is empty.
  /// Throws when the handshake fails.
  explicit WsClient(int port, std::optional<std::string> origin = std::nullopt,
                    std::chrono::milliseconds timeout = 20s, std::string_view address = "127.0.0.1",
                    std::string subprotocol = {});
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  /// The subprotocol that the server chose; empty when none.
  const std::string& subprotocol() const { return subprotocol_; }

  void send_text(std::string_view text) { send(text, false); }
  void send_binary(std::string_view bytes) { send(bytes, true); }

  /// The next message, or nothing when none came within `timeout` or the connection ended.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = 30s);
  /// The next message parsed as JSON; throws on time-out or when the connection ended.
  boost::json::value receive_json(std::chrono::milliseconds timeout = 30s);
  /// Receives until a message satisfies `match` and returns it; the messages passed over stay
  /// in `skipped()`. Throws on time-out or when the connection ended.
  boost::json::value receive_until(const std::function<bool(const boost::json::value&)>& match,
                                   std::chrono::milliseconds timeout = 30s);
  /// Messages that `receive_until` passed over, oldest first.
  const std::vector<boost::json::value>& skipped() const { return skipped_; }

  /// True once the server has ended the connection (messages before the end stay receivable);
  /// waits up to `timeout` for it.
  bool wait_closed(std::chrono::milliseconds timeout = 30s);
  /// The close code the server sent, once the connection has ended with a close frame.
  std::optional<int> close_code() const;
  /// The reason text of that close frame.
  std::string close_reason() const;

  /// Closes the connection normally and waits for the server's answer.
  void close();

 private:
  void send(std::string_view payload, bool binary);
  void start_read();
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> inbox_;
  std::optional<boost::system::error_code> ended_;
  std::vector<boost::json::value> skipped_;
  std::string subprotocol_;
};

/// The text of the "started" event, the first message of every connection.
inline const std::string STARTED = R"({"type": "event", "name": "started", "data": {}})";

/// The text of a "select_window" request for `window`.
std::string select_window(const std::string& window);

/// A message matcher: {"type": `type`, "name": `name`, ...}.
std::function<bool(const boost::json::value&)> is_message(std::string_view type,
                                                          std::string_view name);

/// The outcome of a WebSocket handshake attempt: the HTTP status the server answered with.
int handshake_status(int port, std::optional<std::string> origin);

/// A plain HTTP/1.1 GET of `target` on 127.0.0.1:`port`, with Host `host` (by default
/// 127.0.0.1:`port`).
struct HttpAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
  std::map<std::string, std::string, std::less<>> headers;  ///< every header, by name as sent
};
HttpAnswer http_get(int port, std::string_view target,
                    std::optional<std::string> host = std::nullopt);

}  // namespace tds::testing
