#include "obs/capture.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "obs/capture_inputs.hpp"
#include "obs/data_url.hpp"
#include "obs/obs_connection.hpp"
#include "obs/obs_messages.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// OBS lets go of a removed input's name only a little later.
constexpr auto REMOVAL_PAUSE = std::chrono::seconds(1);

struct Shot {
  std::string_view format;
  int width;
  int height;

  PictureSize size() const {
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  }
};
constexpr Shot TEST_SHOT = {"png", 480, 480};
constexpr Shot FRAME_SHOT = {"jpg", 1280, 720};

// OBS's data URL of a picture of `source`.
asio::awaitable<std::string> take_screenshot(ObsConnection& obs, Source source, const Shot& shot) {
  boost::json::object data;
  data["sourceName"] = input_name(source);
  data["imageFormat"] = shot.format;
  data["imageWidth"] = shot.width;
  data["imageHeight"] = shot.height;
  data["imageCompressionQuality"] = -1;
  const auto answer = co_await obs.request("GetSourceScreenshot", std::move(data));
  co_return std::string(
      answer_member(answer, "GetSourceScreenshot", "imageData", boost::json::kind::string)
          .get_string());
}

std::string picture_origin(Source source) {
  return "OBS's picture of " + std::string(input_name(source));
}

// The bytes of OBS's data URL of a picture of `source`; throws std::invalid_argument, naming OBS,
// when it is none.
std::vector<std::uint8_t> picture_bytes(std::string_view url, Source source) {
  try {
    return data_url_bytes(url);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(picture_origin(source) + " is no data URL with a payload (" +
                                e.what() + ")");
  }
}

}  // namespace

Capture::Capture(CaptureOptions options) : options_(options) {}

asio::awaitable<void> Capture::set_window(ObsConnection& obs, std::string window) {
  ++rebuilds_;
  chosen_.reset();
  struct Rebuilt {  // a choice made while the inputs were being rebuilt is not kept
    Capture& capture;
    ~Rebuilt() {
      ++capture.rebuilds_;
      capture.chosen_.reset();
    }
  } rebuilt{*this};

  for (const Source source : CREATION_ORDER) {
    try {
      boost::json::object data;
      data["inputName"] = input_name(source);
      co_await obs.request("RemoveInput", std::move(data));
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
    co_await obs.request("CreateInput", std::move(data));
  }
}

asio::awaitable<bool> Capture::is_frame_empty(ObsConnection& obs, Source source) {
  const auto picture = co_await take_screenshot(obs, source, TEST_SHOT);
  co_return is_blank(test_decoder_.decode(picture_bytes(picture, source), TEST_SHOT.size(),
                                          picture_origin(source)));
}

asio::awaitable<std::optional<Source>> Capture::get_valid_source(ObsConnection& obs) {
  for (const Source source : GRAB_ORDER)
    if (!co_await is_frame_empty(obs, source)) co_return source;
  co_return std::nullopt;
}

asio::awaitable<cv::Mat> Capture::get_frame(ObsConnection& obs) {
  co_return (co_await grab(obs, true)).frame;
}

asio::awaitable<std::string> Capture::get_screenshot(ObsConnection& obs) {
  co_return (co_await grab(obs, false)).data_url;
}

asio::awaitable<Capture::Grab> Capture::grab(ObsConnection& obs, bool decode) {
  if (options_.check_interval.count() <= 0) {
    const Source source = (co_await get_valid_source(obs)).value_or(Source::WINDOW_CAPTURE_10);
    std::string url = co_await take_screenshot(obs, source, FRAME_SHOT);
    co_return decode ? decoded(std::move(url), source, true) : Grab{std::move(url), {}};
  }

  const bool fresh = !chosen_;
  Source source = fresh ? co_await choose(obs) : *chosen_;
  if (!fresh && Clock::now() - checked_at_ >= options_.check_interval) {
    co_await check_earlier_inputs(obs);
    source = chosen_.value_or(source);
  }
  Grab grabbed = decoded(co_await take_screenshot(obs, source, FRAME_SHOT), source, decode);
  // A kept input that shows nothing now: the first that shows something is grabbed instead.
  if (!fresh && is_blank(grabbed.frame)) {
    const Source kept = source;
    source = co_await choose(obs);
    if (source != kept)
      grabbed = decoded(co_await take_screenshot(obs, source, FRAME_SHOT), source, decode);
  }
  co_return grabbed;
}

asio::awaitable<Source> Capture::choose(ObsConnection& obs) {
  const auto rebuilds = rebuilds_;
  const std::optional<Source> found = co_await get_valid_source(obs);
  const Source source = found.value_or(Source::WINDOW_CAPTURE_10);
  if (rebuilds == rebuilds_) {
    chosen_ = source;
    checked_at_ = Clock::now();
  }
  co_return source;
}

asio::awaitable<void> Capture::check_earlier_inputs(ObsConnection& obs) {
  const auto rebuilds = rebuilds_;
  const Source kept = *chosen_;
  for (const Source source : GRAB_ORDER) {
    if (source == kept) break;
    if (!co_await is_frame_empty(obs, source)) {
      if (rebuilds == rebuilds_) chosen_ = source;
      break;
    }
  }
  if (rebuilds == rebuilds_) checked_at_ = Clock::now();
}

Capture::Grab Capture::decoded(std::string data_url, Source source, bool strict) {
  cv::Mat frame;
  try {
    frame = frame_decoder_.decode(picture_bytes(data_url, source), FRAME_SHOT.size(),
                                  picture_origin(source));
  } catch (const std::invalid_argument&) {
    if (strict) throw;  // a screenshot that is no data URL still goes out as OBS made it
  }
  return {std::move(data_url), std::move(frame)};
}

}  // namespace tds
