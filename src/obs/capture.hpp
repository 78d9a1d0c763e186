#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>

#include "obs/picture.hpp"
#include "obs/source.hpp"

namespace tds {

class ObsConnection;

/// How long a chosen capture input is kept without testing the inputs before it in the grab order
/// again, so that one of them that starts delivering late (a game capture that hooks after a
/// while) is taken over within that time. Each such test costs OBS one 480x480 PNG of an input
/// that showed nothing when last tested.
inline constexpr std::chrono::milliseconds DEFAULT_CAPTURE_CHECK_INTERVAL{3000};

/// How grabs choose their capture input. With a zero interval every frame and screenshot tests the
/// inputs anew, in order, before its grab.
struct CaptureOptions {
  std::chrono::milliseconds check_interval = DEFAULT_CAPTURE_CHECK_INTERVAL;
};

/// The three capture inputs of the chosen window, and grabs from the one that shows a picture.
/// The input chosen by testing the inputs in the grab order is kept from one grab to the next;
/// the inputs are tested again after `set_window`, when the kept input's frame comes back blank
/// (another input is then grabbed at once), and every check interval for the inputs before the
/// kept one. A grab thus gets the picture of the first input that has one, as if it had tested
/// them all.
class Capture {
 public:
  explicit Capture(CaptureOptions options = {});

  /// Removes and re-creates the three capture inputs for `window`, with a 1 s pause between.
  boost::asio::awaitable<void> set_window(ObsConnection& obs, std::string window);
  /// True if `source`'s 480x480 PNG picture is all black or all white.
  boost::asio::awaitable<bool> is_frame_empty(ObsConnection& obs, Source source);
  /// The first input of "wincap10", "game", "wincap7" whose picture is not blank.
  boost::asio::awaitable<std::optional<Source>> get_valid_source(ObsConnection& obs);
  /// A decoded 1280x720 frame of the chosen input, empty when it cannot be decoded.
  boost::asio::awaitable<cv::Mat> get_frame(ObsConnection& obs);
  /// OBS's data URL of a 1280x720 JPEG grab of the chosen input, unchanged.
  boost::asio::awaitable<std::string> get_screenshot(ObsConnection& obs);

 private:
  struct Grab {
    std::string data_url;
    cv::Mat frame;  ///< decoded only when asked for, or when the kept choice needs it
  };
  boost::asio::awaitable<Grab> grab(ObsConnection& obs, bool decode);
  /// Tests the inputs in the grab order; "wincap10" when none has a picture. The result is kept
  /// unless the inputs were rebuilt meanwhile.
  boost::asio::awaitable<Source> choose(ObsConnection& obs);
  /// Takes over the first input before the kept one in the grab order that now has a picture.
  boost::asio::awaitable<void> check_earlier_inputs(ObsConnection& obs);
  /// Decodes `data_url`'s picture of `source`; unless `strict`, a payload that is no base64 gives
  /// no frame instead of an error.
  Grab decoded(std::string data_url, Source source, bool strict);

  CaptureOptions options_;
  std::optional<Source> chosen_;
  std::chrono::steady_clock::time_point checked_at_;
  std::uint64_t rebuilds_ = 0;    ///< counts `set_window`'s starts and ends
  PictureDecoder test_decoder_;   ///< the blankness tests' pictures
  PictureDecoder frame_decoder_;  ///< the frames
};

}  // namespace tds
