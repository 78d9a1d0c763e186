#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/object.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/child_task.hpp"
#include "common/signal.hpp"
#include "obs/obs_client.hpp"
#include "text_detection_server/client_slot.hpp"
#include "text_detection_server/dispatch_queue.hpp"
#include "text_detection_server/protocol.hpp"
#include "text_detector/text_detector.hpp"

namespace tds {

/// Seconds between two polls of the window list while it stays the same.
inline constexpr int WINDOWS_UPDATE_INTERVAL = 5;

/// The client's WebSocket connection.
using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

/// One client connection: owns the client's WebSocket, its lease of the client slot, its OBS
/// client, its detector and the detector's run. docs/architecture.md shows its tasks and its
/// teardown.
class Session {
 public:
  /// Stores the connection and does nothing else.
  Session(WebSocket websocket, ClientSlot::Lease lease, ObsEndpoint obs, CaptureOptions capture,
          DetectorOptions detector_options = {});

  /// Reads the client from the start while it launches and connects OBS, sends "started", then
  /// carries out requests one at a time, polls the window list and runs the detector, until the
  /// client leaves or something fails; a client that leaves while OBS is being connected ends the
  /// attempt. Then it closes the connection (1011 after a failure), stops the detector and
  /// closes OBS, and logs the failure. If OBS was never connected, no teardown runs.
  boost::asio::awaitable<void> run();

 private:
  /// Reads one message at a time and hands it over, until the client goes away ("Connection
  /// closed!") or receiving fails ("Error: ..."); then the slot goes over to the teardown. Its
  /// reads are never broken off: when the session ends first, closing the connection ends them.
  boost::asio::awaitable<void> read_requests();
  /// Connects OBS and sends "started"; then dispatches, polls the window list and watches the
  /// detector, until one of them fails.
  boost::asio::awaitable<void> serve();
  /// Sends each event and carries out each request that the dispatch queue gives.
  boost::asio::awaitable<void> dispatch();
  /// Carries out one request by the request table and sends its response; a name that no row
  /// holds is dropped.
  boost::asio::awaitable<void> answer(const ClientMessage& message);
  boost::asio::awaitable<boost::json::object> get_windows(const Request& request);
  boost::asio::awaitable<boost::json::object> select_window(const Request& request);
  boost::asio::awaitable<boost::json::object> start_detector(const Request& request);
  boost::asio::awaitable<boost::json::object> stop_detector(const Request& request);
  boost::asio::awaitable<boost::json::object> get_screenshot(const Request& request);

  /// One row of the request table: the name, the member that carries the request out and gives
  /// its response's data, and the log line printed once the response has gone out.
  struct RequestRow {
    std::string_view name;
    boost::asio::awaitable<boost::json::object> (Session::*carry_out)(const Request&);
    std::string_view logged_after = {};
  };
  static const std::array<RequestRow, 5> REQUESTS;

  /// Queues "windows_updated" whenever the window list differs from the one queued last.
  boost::asio::awaitable<void> poll_windows();
  /// Fails with the failure of a detector run that ends on its own.
  boost::asio::awaitable<void> watch_detector();
  /// Ends the detector's run, if there is one; gives the run's failure if it had ended on its own.
  boost::asio::awaitable<std::exception_ptr> stop_detecting();
  /// Stops the detector ("detector task finished") and closes OBS.
  boost::asio::awaitable<void> teardown();
  boost::asio::awaitable<void> send(const std::string& text);

  WebSocket websocket_;
  ClientSlot::Lease lease_;
  std::unique_ptr<OBSClient> obs_client_;
  TextDetector detector_;
  Signal changed_;  ///< a task of the session has ended
  DispatchQueue dispatch_queue_;
  std::optional<ChildTask> detecting_;  ///< the detector's run, from its start to its stop
  bool started_ = false;                ///< OBS connected and "started" sent: a teardown is owed
};

}  // namespace tds
