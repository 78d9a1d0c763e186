#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <functional>
#include <string>
#include <vector>

#include "common/awaitable_queue.hpp"
#include "obs/obs_client.hpp"
#include "text_detection_server/detector_switch.hpp"
#include "text_detection_server/protocol.hpp"
#include "text_detector/text_detector.hpp"

namespace tds {

/// Seconds between two polls of the window list while it stays the same.
inline constexpr int WINDOWS_UPDATE_INTERVAL = 5;

/// The client's WebSocket connection.
using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

/// One client connection: owns the client's WebSocket, its OBS client, its detector and the
/// outbox through which every message to the client leaves, in order. Its tasks (reading the
/// client, polling the window list, the detector and writing) end together: the first to end or
/// fail ends the others.
class Session {
 public:
  /// Stores the connection and does nothing else; `client_gone` is called once the client is no
  /// longer served, before the teardown.
  Session(WebSocket websocket, ObsEndpoint obs, CaptureOptions capture,
          DetectorOptions detector_options = {}, std::function<void()> client_gone = {});

  /// Reads the client from the start while it launches and connects OBS, sends "started", then
  /// handles requests, polls the window list, runs the detector and writes, until the client
  /// leaves or one of them fails; a client that leaves while OBS is being connected ends the
  /// attempt. Then the teardown closes OBS, and the connection is closed:
  /// with 1000, or with 1011 after logging the failure. If OBS can't be connected, no teardown
  /// runs.
  boost::asio::awaitable<void> run();

 private:
  /// Ends when the client goes away ("Connection closed!") or receiving fails ("Error: ...").
  /// Requests are handled once "started" has been sent. Its reads are never broken off: the close
  /// handshake ends them.
  boost::asio::awaitable<void> read_requests();
  /// Connects OBS and sends "started"; then polls the window list, runs the detector and writes,
  /// until one of them ends. Closes the client's connection with 1011 at its end.
  boost::asio::awaitable<void> work();
  /// Suspends until "started" has been sent.
  boost::asio::awaitable<void> wait_started();
  /// Carries out one request by the request table and queues its response; a name that no row
  /// holds is dropped.
  boost::asio::awaitable<void> handle_message(const ClientMessage& message);
  boost::asio::awaitable<void> get_windows(const Request& request);
  boost::asio::awaitable<void> select_window(const Request& request);
  boost::asio::awaitable<void> start_detector(const Request& request);
  boost::asio::awaitable<void> stop_detector(const Request& request);
  boost::asio::awaitable<void> get_screenshot(const Request& request);

  /// One row of the request table.
  struct RequestRow {
    std::string_view name;
    boost::asio::awaitable<void> (Session::*handle)(const Request&);
  };
  static const std::array<RequestRow, 5> REQUESTS;
  /// Sends "windows_updated" whenever the window list differs from the one sent last.
  boost::asio::awaitable<void> poll_windows();
  /// Runs the detector whenever a request starts it, until a request stops it; sends
  /// "text_detected" for each detection item. A failure of a run ends the connection.
  boost::asio::awaitable<void> detect();
  boost::asio::awaitable<void> write_outbox();
  /// The detector has ended with the tasks ("detector task finished"); closes OBS.
  boost::asio::awaitable<void> teardown();
  boost::asio::awaitable<void> send(const std::string& text);

  WebSocket websocket_;
  std::unique_ptr<OBSClient> obs_client_;
  TextDetector detector_;
  DetectorSwitch detector_switch_;
  AwaitableQueue<std::string> outbox_;
  std::function<void()> client_gone_;
  bool started_ = false;
  boost::asio::steady_timer started_signal_;  ///< never expires; cancelled once started
};

}  // namespace tds
