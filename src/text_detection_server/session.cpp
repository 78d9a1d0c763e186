#include "text_detection_server/session.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/json/array.hpp>
#include <chrono>
#include <variant>

#include "common/log.hpp"
#include "common/task_end.hpp"
#include "common/uncancellable.hpp"
#include "text_detection_server/error_text.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;

boost::json::array to_json_array(const std::vector<std::string>& texts) {
  return boost::json::array(texts.begin(), texts.end());
}

// Errors that mean the client or the connection went away, as opposed to a failure to receive.
bool is_connection_closed(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
         ec == asio::error::broken_pipe || ec == asio::error::not_connected ||
         ec == boost::beast::error::timeout;
}

asio::awaitable<bool> cancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

Session::Session(WebSocket websocket, ObsEndpoint obs, CaptureOptions capture,
                 DetectorOptions detector_options, std::function<void()> client_gone)
    : websocket_(std::move(websocket)),
      obs_client_(client(std::move(obs), capture)),
      detector_({}, {}, detector_options),
      detector_switch_(websocket_.get_executor()),
      outbox_(websocket_.get_executor()),
      client_gone_(std::move(client_gone)),
      started_signal_(websocket_.get_executor()) {
  started_signal_.expires_at(asio::steady_timer::time_point::max());
}

asio::awaitable<void> Session::run() {
  // The client is read from the start, so that one who leaves while OBS is being connected ends
  // the attempt.
  auto reading = ending_of(read_requests());
  auto working = ending_of(work());
  // The first of them to end, by success or failure, cancels the other.
  const auto ended = co_await (std::move(reading) || std::move(working));
  std::exception_ptr failure =
      std::visit([](const std::exception_ptr& failure) { return failure; }, ended);
  if (client_gone_) client_gone_();
  if (started_) co_await teardown();
  obs_client_.reset();

  if (failure) log_line("Error: " + error_text(failure));
  if (websocket_.is_open()) {
    error_code ec;
    co_await websocket_.async_close(
        failure ? websocket::close_code::internal_error : websocket::close_code::normal,
        asio::redirect_error(uncancellable(), ec));
  }
}

asio::awaitable<void> Session::work() {
  std::exception_ptr failure;
  try {
    co_await obs_client_->connect();
    const std::string started = event("started");
    co_await send(started);
    log_line("Handling started!");
    started_ = true;
    started_signal_.cancel();
    auto polling = ending_of(poll_windows());
    auto detecting = ending_of(detect());
    auto writing = ending_of(write_outbox());
    const auto ended = co_await (std::move(polling) || std::move(detecting) || std::move(writing));
    failure = std::visit([](const std::exception_ptr& failure) { return failure; }, ended);
  } catch (...) {
    failure = std::current_exception();
  }
  // A read of the client can't be broken off without breaking the stream: the close handshake
  // ends it, and the client learns of the failure with 1011.
  error_code ec;
  co_await websocket_.async_close(websocket::close_code::internal_error,
                                  asio::redirect_error(uncancellable(), ec));
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> Session::wait_started() {
  while (!started_) {
    error_code ec;
    co_await started_signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (co_await cancelled()) throw boost::system::system_error(asio::error::operation_aborted);
  }
}

asio::awaitable<void> Session::read_requests() {
  for (;;) {
    boost::beast::flat_buffer buffer;
    error_code ec;
    co_await websocket_.async_read(buffer, asio::redirect_error(uncancellable(), ec));
    if (co_await cancelled()) co_return;
    if (ec) {
      log_line(is_connection_closed(ec) ? "Connection closed!" : "Error: " + ec.message());
      co_return;
    }
    const ClientMessage message{boost::beast::buffers_to_string(buffer.data()),
                                !websocket_.got_text()};
    co_await wait_started();
    co_await handle_message(message);
  }
}

// The requests a client can make, each with the member that carries it out and answers it.
const std::array<Session::RequestRow, 5> Session::REQUESTS = {{
    {"get_windows", &Session::get_windows},
    {"select_window", &Session::select_window},
    {"start_detector", &Session::start_detector},
    {"stop_detector", &Session::stop_detector},
    {"get_screenshot", &Session::get_screenshot},
}};

asio::awaitable<void> Session::handle_message(const ClientMessage& message) {
  const std::optional<Request> request = read_request(message);
  if (!request) co_return;
  const auto row = std::find_if(REQUESTS.begin(), REQUESTS.end(),
                                [&](const RequestRow& r) { return r.name == request->name; });
  if (row != REQUESTS.end()) co_await (this->*row->handle)(*request);
}

asio::awaitable<void> Session::get_windows(const Request&) {
  boost::json::object data;
  const std::vector<std::string> windows = co_await obs_client_->get_windows();
  data["windows"] = to_json_array(windows);
  outbox_.put(response("get_windows", std::move(data)));
}

asio::awaitable<void> Session::select_window(const Request& request) {
  co_await obs_client_->set_window(window_of(request));
  outbox_.put(response("select_window"));
}

asio::awaitable<void> Session::start_detector(const Request&) {
  FrameStream frames = obs_client_->frame_stream();
  co_await detector_switch_.start(std::move(frames));
  outbox_.put(response("start_detector"));
  log_line("detector started");
}

asio::awaitable<void> Session::stop_detector(const Request&) {
  co_await detector_switch_.stop();
  log_line("detector task finished");
  outbox_.put(response("stop_detector"));
}

asio::awaitable<void> Session::get_screenshot(const Request&) {
  boost::json::object data;
  std::string screenshot = co_await obs_client_->get_screenshot();
  data["screenshot"] = std::move(screenshot);
  outbox_.put(response("get_screenshot", std::move(data)));
}

asio::awaitable<void> Session::poll_windows() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::vector<std::string> sent;
  for (;;) {
    std::vector<std::string> windows = co_await obs_client_->get_windows();
    if (windows != sent) {
      boost::json::object data;
      data["windows"] = to_json_array(windows);
      outbox_.put(event("windows_updated", std::move(data)));
      sent = std::move(windows);
      continue;  // a changed list is polled again at once
    }
    timer.expires_after(std::chrono::seconds(WINDOWS_UPDATE_INTERVAL));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> Session::detect() {
  const auto started = [this] { detector_switch_.started(); };
  const auto report = [this](DetectionItem item) {
    boost::json::object data;
    data["images"] = to_json_array(item.images);
    data["screenshot"] = std::move(item.screenshot);
    outbox_.put(event("text_detected", std::move(data)));
  };
  for (;;) {
    FrameStream frames = co_await detector_switch_.next_start();
    auto running = ending_of(detector_.run(std::move(frames), started, report));
    const auto ended = co_await (std::move(running) || detector_switch_.stop_requested());
    detector_switch_.ended();
    // A stop cancels the run, and its end is no failure.
    if (ended.index() == 0 && std::get<0>(ended)) std::rethrow_exception(std::get<0>(ended));
  }
}

asio::awaitable<void> Session::write_outbox() {
  for (;;) {
    const std::string text = co_await outbox_.get();
    co_await send(text);
  }
}

asio::awaitable<void> Session::send(const std::string& text) {
  websocket_.text(true);
  co_await websocket_.async_write(asio::buffer(text), uncancellable());
}

asio::awaitable<void> Session::teardown() {
  log_line("detector task finished");
  co_await obs_client_->close();
}

}  // namespace tds
