#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "obs/obs_messages.hpp"

namespace tds {

/// A synchronous obs-websocket 5 request client. Every operation holds the calling thread until
/// OBS answers, fails, or the time limit runs out; it runs on an event loop of its own, so the
/// caller's loop is never re-entered.
class ObsRequestClient {
 public:
  using Duration = std::chrono::steady_clock::duration;
  static constexpr Duration TIME_LIMIT = std::chrono::seconds(10);
  static constexpr Duration CLOSE_TIME_LIMIT = std::chrono::seconds(2);
  static constexpr std::size_t MAX_MESSAGE_SIZE = std::size_t{64} << 20;

  /// Connects to OBS at `host`:`port`, and identifies (with `password` when OBS asks for it)
  /// without subscribing to any event. Throws on any failure, and when it takes longer than
  /// `time_limit`.
  ObsRequestClient(const std::string& host, int port, const std::string& password,
                   Duration time_limit = TIME_LIMIT);
  ObsRequestClient(const ObsRequestClient&) = delete;
  ObsRequestClient& operator=(const ObsRequestClient&) = delete;
  ~ObsRequestClient();

  /// Sends request `type` with `data` and returns its "responseData" (empty when there is none),
  /// passing over every other message. Throws ObsRequestError when OBS reports a failure, and
  /// other errors when the connection fails, the answer is too large or takes too long.
  boost::json::object request(std::string_view type, boost::json::object data = {});

  /// Closes the connection; does nothing when it is closed already.
  void disconnect();

 private:
  boost::asio::awaitable<void> open(std::string host, int port, std::string password);
  boost::asio::awaitable<boost::json::object> exchange(std::string type, boost::json::object data);
  boost::asio::awaitable<boost::json::object> read_message();
  boost::asio::awaitable<void> send(const boost::json::object& message);
  // Runs `operation` on the private loop to its end, or closes the connection when it would take
  // longer than `limit`.
  template <class T>
  T run(boost::asio::awaitable<T> operation, Duration limit, std::string_view what);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  Duration time_limit_;
  std::uint64_t last_request_id_ = 0;
};

}  // namespace tds
