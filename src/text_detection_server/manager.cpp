/*
 * Serves one client connection with three background waits: for a detection, for a client message
 * and for a changed window list. enter() arms them; process() takes one that has finished, acts on
 * its outcome and arms that one again while the others go on. destroy() stops the detector,
 * cancels the waits and closes OBS, then stays until no wait uses the manager. with_manager() puts
 * these steps around the caller's body.
 */
#include "text_detection_server/manager.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/json/array.hpp>
#include <chrono>

#include "common/log.hpp"
#include "text_detection_server/error_text.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

boost::json::array to_json_array(const std::vector<std::string>& texts) {
  return boost::json::array(texts.begin(), texts.end());
}

// Errors that mean the client or the connection went away, as opposed to a failure to receive.
bool is_connection_closed(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
         ec == asio::error::broken_pipe || ec == asio::error::not_connected;
}

// An awaited coroutine shares its caller's cancellation state, so this reports whether the wait
// that calls it was cancelled.
asio::awaitable<bool> cancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

Manager::Manager(WebSocket& websocket) : websocket(websocket) {}

Manager::~Manager() = default;

// A throw from connect() leaves the queue, the detector and `finished_` unset, so destroy() must
// not follow a failed entry.
asio::awaitable<void> Manager::enter(const ObsEndpoint& obs) {
  obs_client = client(obs.host, obs.port, obs.password);
  co_await obs_client->connect();
  const auto executor = co_await asio::this_coro::executor;
  queue = std::make_unique<DetectionQueue>(executor);
  detector = std::make_unique<TextDetector>(executor);
  finished_.emplace(executor, 3);
  arm_scan();
  arm_recv();
  // Compared with an empty list, the first poll that finds a window ends this wait at once, so the
  // client gets an initial list without asking.
  arm_checkwin({});
}

asio::awaitable<void> Manager::destroy() {
  // A detector that fails to stop must not keep the waits or OBS alive: its failure is held
  // until the rest of the teardown is done.
  std::exception_ptr stop_failure;
  try {
    co_await stop_detector();
  } catch (...) {
    stop_failure = std::current_exception();
  }
  cancel_waits();
  std::exception_ptr close_failure;
  try {
    obs_client->close();
  } catch (...) {
    close_failure = std::current_exception();
  }
  // The cancelled waits end at the next turn of the loop; they use this manager until then.
  while (any_wait_running()) co_await finished_->next();
  // When both steps failed, only the stop failure goes on.
  if (stop_failure) std::rethrow_exception(stop_failure);
  if (close_failure) std::rethrow_exception(close_failure);
}

asio::awaitable<bool> Manager::process() {
  const std::string_view name = co_await finished_->next();
  if (name == scan_task.name) {
    if (auto item = scan_task.take()) {
      boost::json::object data;
      data["images"] = to_json_array(item->images);
      data["screenshot"] = item->screenshot;
      co_await send(event("text_detected", std::move(data)));
    }
    // Armed again even when the outcome was empty and nothing was sent.
    arm_scan();
  } else if (name == message_task.name) {
    auto message = message_task.take();
    // Without a message receiving is over: the wait is not armed again, and false tells the caller
    // to stop dispatching.
    if (!message) co_return false;
    co_await handle_message(*message);
    // The next read starts only after the request has been handled, so requests are answered one
    // by one in the order they arrive.
    arm_recv();
  } else {
    auto windows = check_windows_task.take();
    if (windows) {
      boost::json::object data;
      data["windows"] = to_json_array(*windows);
      co_await send(event("windows_updated", std::move(data)));
    }
    // The list just sent becomes the one to compare with. After an empty outcome that is an empty
    // list, so the next list with a window in it is sent.
    arm_checkwin(windows.value_or(std::vector<std::string>{}));
  }
  co_return true;
}

asio::awaitable<std::optional<ClientMessage>> Manager::get_message() {
  if (co_await cancelled()) co_return std::nullopt;
  boost::beast::flat_buffer buffer;
  error_code ec;
  co_await websocket.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
  // Tested before `ec`, because a cancelled read ends with an error too and the teardown would be
  // logged as a failure.
  if (co_await cancelled()) co_return std::nullopt;
  if (ec) {
    if (is_connection_closed(ec))
      log_line("Connection closed!");
    else
      log_line("Error: " + ec.message());
    co_return std::nullopt;
  }
  co_return ClientMessage{boost::beast::buffers_to_string(buffer.data()), !websocket.got_text()};
}

asio::awaitable<void> Manager::handle_message(const ClientMessage& message) {
  const std::optional<Request> request = read_request(message);
  // A request that gives nothing here gets no response and leaves the connection open; a
  // ProtocolError instead passes through process() to its caller.
  if (!request) co_return;
  switch (request->name) {
    case RequestName::get_windows: {
      boost::json::object data;
      data["windows"] = to_json_array(obs_client->get_windows());
      co_await send(response("get_windows", std::move(data)));
      break;
    }
    case RequestName::select_window:
      co_await obs_client->set_window(request->window);
      co_await send(response("select_window"));
      break;
    case RequestName::start_detector:
      start_detector();
      co_await send(response("start_detector"));
      log_line("detector started");
      break;
    case RequestName::stop_detector:
      // The response waits for the detector's stop, and process() dispatches no other outcome in
      // the meantime.
      co_await stop_detector();
      co_await send(response("stop_detector"));
      break;
    case RequestName::get_screenshot: {
      boost::json::object data;
      data["screenshot"] = obs_client->get_screenshot();
      co_await send(response("get_screenshot", std::move(data)));
      break;
    }
  }
}

asio::awaitable<std::optional<std::vector<std::string>>> Manager::check_windows(
    std::vector<std::string> old_windows) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // Also reached after a cancelled timer wait, so the loop ends before it touches the OBS client
    // that destroy() closes right after cancelling.
    if (co_await cancelled()) co_return std::nullopt;
    std::vector<std::string> windows = obs_client->get_windows();
    // The order counts too: {A, B} and {B, A} differ and end the wait.
    if (windows != old_windows) co_return windows;
    timer.expires_after(std::chrono::seconds(WINDOWS_UPDATE_INTERVAL));
    error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void Manager::start_detector() {
  detector->start(obs_client->frame_stream(), *queue);
}

asio::awaitable<void> Manager::stop_detector() {
  co_await detector->stop();
  log_line("detector task finished");
}

asio::awaitable<std::optional<DetectionItem>> Manager::get_from_queue() {
  if (co_await cancelled()) co_return std::nullopt;
  try {
    co_return co_await queue->get();
  } catch (const boost::system::system_error& e) {
    // Only a cancelled wait becomes an empty outcome; other failures go on as exceptions.
    if (e.code() != asio::error::operation_aborted) throw;
  }
  co_return std::nullopt;
}

asio::awaitable<void> Manager::send(const std::string& text) {
  websocket.text(true);
  // asio::buffer() only points into `text`, which must live until the write ends; a temporary in
  // the caller's co_await expression does. Beast allows one write at a time, which holds here
  // because the waits never send and process() awaits each send.
  co_await websocket.async_write(asio::buffer(text), asio::use_awaitable);
}

void Manager::arm_scan() {
  scan_task.arm(websocket.get_executor(), get_from_queue(), *finished_);
}

void Manager::arm_recv() {
  message_task.arm(websocket.get_executor(), get_message(), *finished_);
}

void Manager::arm_checkwin(std::vector<std::string> old_windows) {
  // The list moves into the coroutine's by-value parameter; a reference could dangle once this
  // function has returned.
  check_windows_task.arm(websocket.get_executor(), check_windows(std::move(old_windows)),
                         *finished_);
}

void Manager::cancel_waits() {
  scan_task.cancel();
  message_task.cancel();
  check_windows_task.cancel();
}

bool Manager::any_wait_running() const {
  return scan_task.running() || message_task.running() || check_windows_task.running();
}

asio::awaitable<void> with_manager(WebSocket& websocket, const ObsEndpoint& obs,
                                   std::function<asio::awaitable<void>(Manager&)> body) {
  Manager manager(websocket);
  co_await manager.enter(obs);
  // C++ forbids co_await inside a catch block, so the failure is kept here and the teardown
  // awaited after the handler.
  std::exception_ptr failure;
  try {
    co_await body(manager);
  } catch (...) {
    failure = std::current_exception();
  }
  std::exception_ptr teardown_failure;
  try {
    co_await manager.destroy();
  } catch (...) {
    teardown_failure = std::current_exception();
  }
  if (failure) {
    if (teardown_failure) log_line("Error: " + error_text(teardown_failure));
    std::rethrow_exception(failure);
  }
  if (teardown_failure) std::rethrow_exception(teardown_failure);
}

}  // namespace tds
