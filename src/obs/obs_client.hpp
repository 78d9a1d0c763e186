#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "obs/picture.hpp"
#include "obs/source.hpp"

namespace tds {

class ObsConnection;
class ChildProcess;

/// Where a connection's OBS listens, its password, and where that password came from (said in
/// the log when OBS refuses it; the password itself is never logged).
struct ObsEndpoint {
  std::string host = "127.0.0.1";
  int port = 1786;
  std::string password;
  std::string password_source = "no password set";
};

/// The service's handle on one OBS Studio process and the obs-websocket connection to it. Every
/// operation runs on the caller's event loop; requests to OBS go one at a time.
class OBSClient {
 public:
  explicit OBSClient(ObsEndpoint endpoint);
  OBSClient(const OBSClient&) = delete;
  OBSClient& operator=(const OBSClient&) = delete;
  /// Drops the connection and kills OBS, without a close handshake; logs as `close` does.
  ~OBSClient();

  /// Launches OBS and retries once a second until it accepts the connection and answers; a
  /// connection that OBS closes meanwhile is made anew. Each retry line is followed by its
  /// reason whenever that differs from the previous retry's. Then creates the scene and window-list
  /// inputs that OBS lacks (`prepare_window_list_inputs`).
  boost::asio::awaitable<void> connect();
  /// The window list of one window-list input ("window_getter_10" or "window_getter_game").
  boost::asio::awaitable<std::vector<std::string>> get_windows_internal(std::string source);
  /// The merged window list of both window-list inputs.
  boost::asio::awaitable<std::vector<std::string>> get_windows();
  /// Disconnects and kills OBS; may be called again.
  boost::asio::awaitable<void> close();
  /// True while the connection to OBS is usable.
  bool connected() const;

  /// Removes and re-creates the three capture inputs for `window`, with a 1 s pause between.
  boost::asio::awaitable<void> set_window(std::string window);
  /// True if `source`'s 480x480 PNG picture is all black or all white.
  boost::asio::awaitable<bool> is_frame_empty(Source source);
  /// The first input of "wincap10", "game", "wincap7" whose picture is not blank.
  boost::asio::awaitable<std::optional<Source>> get_valid_source();
  /// A decoded 1280x720 frame of the valid input, empty when it cannot be decoded.
  boost::asio::awaitable<cv::Mat> get_frame();
  /// OBS's data URL of a 1280x720 JPEG grab of the valid input, unchanged.
  boost::asio::awaitable<std::string> get_screenshot();

 private:
  // The connection; throws when `connect` has not made one.
  ObsConnection& connection();

  ObsEndpoint endpoint_;
  std::unique_ptr<ChildProcess> process_;
  std::shared_ptr<ObsConnection> connection_;
  PictureDecoder test_decoder_;   ///< the blankness tests' pictures
  PictureDecoder frame_decoder_;  ///< the frames
};

/// The factory the client session uses; launches nothing.
std::unique_ptr<OBSClient> client(ObsEndpoint endpoint);

}  // namespace tds
