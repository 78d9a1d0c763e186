#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "obs/obs_client.hpp"
#include "text_detection_server/protocol.hpp"
#include "text_detection_server/wait.hpp"
#include "text_detector/detection_item.hpp"
#include "text_detector/text_detector.hpp"

namespace tds {

/// Seconds between two polls of the window list while it stays the same.
inline constexpr int WINDOWS_UPDATE_INTERVAL = 5;

/// The client's WebSocket connection.
using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

/// Where a connection's OBS listens, and its password.
struct ObsEndpoint {
  std::string host = "127.0.0.1";
  int port = 1786;
  std::string password;
};

/// The connection manager: owns what one client connection uses (its OBS client, detection
/// queue, detector and three waits) and handles the waits' outcomes one dispatch step at a time.
/// Use it through `with_manager`, which pairs entry with `destroy`.
class Manager {
 public:
  /// Stores the connection and does nothing else.
  explicit Manager(WebSocket& websocket);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  ~Manager();

  /// Entry: launches and connects OBS, creates the queue and the detector, arms the waits
  /// "scan", "recv" and "checkwin".
  boost::asio::awaitable<void> enter(const ObsEndpoint& obs);
  /// The teardown: stops the detector, cancels the three waits, closes the OBS client. The
  /// waits and OBS are dealt with even when the detector's stop fails; that failure is then
  /// rethrown once the cancelled waits have ended.
  boost::asio::awaitable<void> destroy();
  /// One dispatch step on exactly one finished wait; false once the connection is over.
  boost::asio::awaitable<bool> process();

  /// The "recv" wait: the next client message, or nothing once receiving has ended.
  boost::asio::awaitable<std::optional<ClientMessage>> get_message();
  /// Reads one request, carries it out and sends its response.
  boost::asio::awaitable<void> handle_message(const ClientMessage& message);
  /// The "checkwin" wait: the window list once it differs from `old_windows`.
  boost::asio::awaitable<std::optional<std::vector<std::string>>> check_windows(
      std::vector<std::string> old_windows = {});
  /// Starts the detector on a new frame stream and the connection's queue.
  void start_detector();
  /// Stops the detector and prints "detector task finished".
  boost::asio::awaitable<void> stop_detector();
  /// The "scan" wait: the oldest detection item, as soon as there is one.
  boost::asio::awaitable<std::optional<DetectionItem>> get_from_queue();

  /// Sends one text message to the client.
  boost::asio::awaitable<void> send(const std::string& text);

  WebSocket& websocket;
  std::unique_ptr<OBSClient> obs_client;
  std::unique_ptr<DetectionQueue> queue;
  std::unique_ptr<TextDetector> detector;
  Wait<DetectionItem> scan_task{"scan"};
  Wait<ClientMessage> message_task{"recv"};
  Wait<std::vector<std::string>> check_windows_task{"checkwin"};

 private:
  void arm_scan();
  void arm_recv();
  void arm_checkwin(std::vector<std::string> old_windows);
  /// One cancellation request for all three current waits.
  void cancel_waits();
  bool any_wait_running() const;

  std::optional<FinishedWaits> finished_;
};

/// Runs `body` on an entered manager, then `destroy` however `body` ended. A failure of `body`
/// goes on after the teardown (a teardown failure beside it is logged); otherwise a teardown
/// failure goes on. If entry fails, neither runs.
boost::asio::awaitable<void> with_manager(
    WebSocket& websocket, const ObsEndpoint& obs,
    std::function<boost::asio::awaitable<void>(Manager&)> body);

}  // namespace tds
