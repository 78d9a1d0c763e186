#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/async_turn.hpp"
#include "obs/obs_messages.hpp"

namespace tds {

/// OBS ended the connection, `during` a request when it names one: with a close frame of `code`
/// (obs_websocket::AUTHENTICATION_FAILED: the password was wrong) and `reason`, or without one
/// (`code` 0, `reason` how the connection ended).
class ObsClosedError : public std::runtime_error {
 public:
  ObsClosedError(int code, std::string reason, std::string_view during = {});
  int code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  int code_;
  std::string reason_;
};

/// An obs-websocket 5 request client on the caller's event loop. Requests go out one at a time in
/// the order they were made; each owns the slot that its answer, found by its requestId, is
/// delivered to, and waits there for at most the time limit. A request that runs out of time or
/// is cancelled fails alone: its slot is gone, so its late answer is dropped, and the connection
/// stays usable. A task of its own reads every message OBS sends; a message that is not JSON, or
/// an answer to a request id that was never asked, ends the connection with that failure.
class ObsConnection : public std::enable_shared_from_this<ObsConnection> {
 public:
  using Duration = std::chrono::steady_clock::duration;
  static constexpr Duration TIME_LIMIT = std::chrono::seconds(10);
  static constexpr Duration CLOSE_TIME_LIMIT = std::chrono::seconds(2);
  static constexpr std::size_t MAX_MESSAGE_SIZE = std::size_t{64} << 20;

  /// Connects to OBS at `host`:`port` and identifies (with `password` when OBS asks for it),
  /// subscribing to no event. Throws on any failure, and when it takes longer than `time_limit`.
  static boost::asio::awaitable<std::shared_ptr<ObsConnection>> open(
      std::string host, int port, std::string password, Duration time_limit = TIME_LIMIT);

  ObsConnection(const ObsConnection&) = delete;
  ObsConnection& operator=(const ObsConnection&) = delete;
  ~ObsConnection();

  /// Sends request `type` with `data` and returns its "responseData" (empty when there is none).
  /// Throws ObsRequestError when OBS reports a failure, and other errors when the connection is
  /// closed or the answer does not come within the time limit.
  boost::asio::awaitable<boost::json::object> request(std::string_view type,
                                                      boost::json::object data = {});

  /// Closes the connection, with a close handshake of at most CLOSE_TIME_LIMIT; never throws.
  boost::asio::awaitable<void> close();
  /// Drops the connection at once, without a handshake.
  void abort();
  /// False once the connection has closed or failed.
  bool is_open() const { return !failure_; }

 private:
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  /// Where the answer to one request is delivered; closed when the connection ends.
  using AnswerSlot =
      boost::asio::experimental::channel<void(boost::system::error_code, boost::json::object)>;
  class Awaiting;

  ObsConnection(Stream stream, Duration time_limit);
  static boost::asio::awaitable<void> read_loop(std::shared_ptr<ObsConnection> self);
  /// Whether `id` is the id of a request made on this connection.
  bool was_asked(std::string_view id) const;
  /// Throws the connection's failure, as one during request `type` when OBS closed it.
  [[noreturn]] void rethrow_failure(std::string_view type) const;

  Stream ws_;
  boost::beast::flat_buffer buffer_;
  Duration time_limit_;
  AsyncTurn turn_;
  std::map<std::string, AnswerSlot*, std::less<>> awaiting_;  ///< slots by requestId
  std::exception_ptr failure_;
  std::uint64_t last_request_id_ = 0;
};

}  // namespace tds
