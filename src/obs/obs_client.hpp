#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "obs/capture.hpp"
#include "obs/obs_endpoint.hpp"
#include "obs/source.hpp"
#include "text_detector/frame_stream.hpp"

namespace tds {

class ObsConnection;
class ChildProcess;

/// The service's handle on one OBS Studio process and the obs-websocket connection to it. Every
/// operation runs on the caller's event loop; requests to OBS go one at a time.
class OBSClient {
 public:
  explicit OBSClient(ObsEndpoint endpoint, CaptureOptions capture = {});
  OBSClient(const OBSClient&) = delete;
  OBSClient& operator=(const OBSClient&) = delete;
  /// Drops the connection and kills OBS, without a close handshake; logs as `close` does.
  ~OBSClient();

  /// Launches OBS and retries once a second until it accepts the connection and answers; a
  /// connection that OBS closes meanwhile is made anew. Each retry line is followed by its
  /// reason whenever that differs from the previous retry's. Then creates the scene and window-list
  /// inputs that OBS lacks (`prepare_window_list_inputs`).
  boost::asio::awaitable<void> connect();
  /// The window list of one window-list input (WINDOW_LIST_10 or WINDOW_LIST_GAME).
  boost::asio::awaitable<std::vector<std::string>> get_windows_internal(std::string source);
  /// The merged window list of both window-list inputs.
  boost::asio::awaitable<std::vector<std::string>> get_windows();
  /// Disconnects and kills OBS; may be called again.
  boost::asio::awaitable<void> close();
  /// True while the connection to OBS is usable.
  bool connected() const;

  /// The capture operations (`Capture`) on this client's connection.
  boost::asio::awaitable<void> set_window(std::string window);
  boost::asio::awaitable<bool> is_frame_empty(Source source);
  boost::asio::awaitable<std::optional<Source>> get_valid_source();
  boost::asio::awaitable<cv::Mat> get_frame();
  boost::asio::awaitable<std::string> get_screenshot();
  /// The detector's frames: `get_frame` on each pull. A grab that fails while OBS stays
  /// connected throws FrameUnavailable (the capture inputs being rebuilt, an answer too late);
  /// one that fails with the connection gone throws its own error.
  FrameStream frame_stream();

 private:
  // The connection; throws when `connect` has not made one.
  ObsConnection& connection();
  boost::asio::awaitable<cv::Mat> next_frame();

  ObsEndpoint endpoint_;
  std::unique_ptr<ChildProcess> process_;
  std::shared_ptr<ObsConnection> connection_;
  Capture capture_;
};

/// The factory the client session uses; launches nothing.
std::unique_ptr<OBSClient> client(ObsEndpoint endpoint, CaptureOptions capture = {});

}  // namespace tds
