#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <stdexcept>

#include "obs/capture_inputs.hpp"
#include "obs/data_url.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_connection.hpp"
#include "obs/picture.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;

// OBS lets go of a removed input's name only a little later.
constexpr auto REMOVAL_PAUSE = std::chrono::seconds(1);

struct Grab {
  std::string_view format;
  int width;
  int height;

  PictureSize size() const {
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  }
};
// PNG is lossless, so compression cannot disturb the blankness test.
constexpr Grab TEST_GRAB = {"png", 480, 480};
constexpr Grab FRAME_GRAB = {"jpg", 1280, 720};

// OBS's data URL of a picture of `source`.
asio::awaitable<boost::json::string> take_screenshot(ObsConnection& connection, Source source,
                                                     const Grab& grab) {
  boost::json::object data;
  data["sourceName"] = input_name(source);
  data["imageFormat"] = grab.format;
  data["imageWidth"] = grab.width;
  data["imageHeight"] = grab.height;
  data["imageCompressionQuality"] = -1;
  auto answer = co_await connection.request("GetSourceScreenshot", std::move(data));
  co_return answer_member(answer, "GetSourceScreenshot", "imageData", boost::json::kind::string)
      .get_string();
}

std::string picture_origin(Source source) {
  return "OBS's picture of " + std::string(input_name(source));
}

// The bytes of OBS's data URL of a picture of `source`.
std::vector<std::uint8_t> picture_bytes(const boost::json::string& url, Source source) {
  try {
    return data_url_bytes(url);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(picture_origin(source) + " is no data URL with a payload (" +
                             e.what() + ")");
  }
}

}  // namespace

// All inputs are removed before the first is created, so a single pause covers the three names.
// `window` is taken by value to stay alive across the suspensions.
asio::awaitable<void> OBSClient::set_window(std::string window) {
  for (const Source source : CREATION_ORDER) {
    try {
      boost::json::object data;
      data["inputName"] = input_name(source);
      co_await connection().request("RemoveInput", std::move(data));
    } catch (const std::exception&) {
      // Usually the input did not exist.
    }
  }

  asio::steady_timer pause(co_await asio::this_coro::executor, REMOVAL_PAUSE);
  co_await pause.async_wait(asio::use_awaitable);

  for (const Source source : CREATION_ORDER) {
    boost::json::object data;
    data["sceneName"] = SCENE_NAME;
    data["inputName"] = input_name(source);
    data["inputKind"] = input_kind(source);
    data["inputSettings"] = input_settings(source, window);
    data["sceneItemEnabled"] = true;
    // Not caught, unlike the removal: a failed creation ends the call and the later inputs are not
    // made.
    co_await connection().request("CreateInput", std::move(data));
  }
}

asio::awaitable<bool> OBSClient::is_frame_empty(Source source) {
  const auto picture = co_await take_screenshot(connection(), source, TEST_GRAB);
  co_return is_blank(test_decoder_.decode(picture_bytes(picture, source), TEST_GRAB.size(),
                                          picture_origin(source)));
}

// Tests one input after another and stops at the first picture that is not blank. A failed request
// does not count as blank: it throws past the remaining candidates.
asio::awaitable<std::optional<Source>> OBSClient::get_valid_source() {
  for (const Source source : GRAB_ORDER)
    if (!co_await is_frame_empty(source)) co_return source;
  co_return std::nullopt;
}

asio::awaitable<cv::Mat> OBSClient::get_frame() {
  const Source source = (co_await get_valid_source()).value_or(Source::WINDOW_CAPTURE_10);
  const auto picture = co_await take_screenshot(connection(), source, FRAME_GRAB);
  co_return frame_decoder_.decode(picture_bytes(picture, source), FRAME_GRAB.size(),
                                  picture_origin(source));
}

asio::awaitable<std::string> OBSClient::get_screenshot() {
  const Source source = (co_await get_valid_source()).value_or(Source::WINDOW_CAPTURE_10);
  co_return std::string(co_await take_screenshot(connection(), source, FRAME_GRAB));
}

}  // namespace tds
