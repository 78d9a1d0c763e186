#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "obs/frame_stream.hpp"
#include "obs/source.hpp"

namespace tds {

class ObsRequestClient;
class ChildProcess;

/// The service's handle on one OBS Studio process and the obs-websocket connection to it.
class OBSClient {
 public:
  OBSClient(std::string host, int port, std::string password);
  OBSClient(const OBSClient&) = delete;
  OBSClient& operator=(const OBSClient&) = delete;
  /// Runs `close`, ignoring its errors.
  ~OBSClient();

  /// Launches OBS and retries once a second until it accepts the connection and answers.
  boost::asio::awaitable<void> connect();
  /// The window list of one window-list input ("window_getter_10" or "window_getter_game").
  std::vector<std::string> get_windows_internal(const std::string& source);
  /// The merged window list of both window-list inputs.
  std::vector<std::string> get_windows();
  /// Disconnects and kills OBS; may be called again.
  void close();

  /// Removes and re-creates the three capture inputs for `window`, with a 1 s pause between.
  boost::asio::awaitable<void> set_window(std::string window);
  /// True if `source`'s 480x480 PNG picture is all black or all white.
  bool is_frame_empty(Source source);
  /// The first input of "wincap10", "game", "wincap7" whose picture is not blank.
  std::optional<Source> get_valid_source();
  /// A decoded 1280x720 frame of the valid input, empty when it cannot be decoded.
  cv::Mat get_frame();
  /// OBS's data URL of a 1280x720 JPEG grab of the valid input, unchanged.
  std::string get_screenshot();
  /// An endless sequence of frames from `get_frame`.
  FrameStream frame_stream();

  const std::string host;
  const int port;
  const std::string password;

 private:
  // The request client; throws when `connect` has not created it.
  ObsRequestClient& connection();

  std::unique_ptr<ChildProcess> process_;
  std::unique_ptr<ObsRequestClient> cl_;
};

/// The factory the connection manager uses; launches nothing.
std::unique_ptr<OBSClient> client(std::string host, int port, std::string password);

}  // namespace tds
