/*
 * Runs one client's connection as two child tasks: one reads messages into the dispatch queue, the
 * other connects OBS and then runs three loops side by side. Once "started" is out, responses and
 * events are both sent by the dispatch loop, so their writes do not overlap. A request's name
 * picks a member function from a table, and the object it returns becomes the response's data.
 * Tasks signal changed_ when they end; the first of the two to end also ends the session, and the
 * socket, the detector and OBS are then shut down in that order.
 */
#include "text_detection_server/session.hpp"

#include <algorithm>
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
#include <vector>

#include "common/cancelled.hpp"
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
  // A timeout of the stream counts as a lost client, so it is logged as a closed connection and
  // not as an error.
  return ec == websocket::error::closed || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
         ec == asio::error::broken_pipe || ec == asio::error::not_connected ||
         ec == boost::beast::error::timeout;
}

}  // namespace

// The last two members take their executor from the member websocket_, since the parameter has
// been moved from; websocket_ must stay declared before them.
Session::Session(WebSocket websocket, ClientSlot::Lease lease, ObsEndpoint obs,
                 CaptureOptions capture, DetectorOptions detector_options)
    : websocket_(std::move(websocket)),
      lease_(std::move(lease)),
      obs_client_(client(std::move(obs), capture)),
      detector_({}, {}, detector_options),
      changed_(websocket_.get_executor()),
      dispatch_queue_(websocket_.get_executor()) {}

asio::awaitable<void> Session::run() {
  const auto executor = websocket_.get_executor();
  // Reading starts beside serve(), not after it, so a client that leaves during connect() is
  // noticed at once.
  ChildTask reading(executor, read_requests(), changed_);
  ChildTask serving(executor, serve(), changed_);
  while (!reading.ended() && !serving.ended()) co_await changed_.wait();
  // Taken before serving.stop(), so a cancellation is not mistaken for a failure. If only reading
  // has ended, this is null and the close code is normal.
  const std::exception_ptr failure = serving.ended() ? serving.failure() : nullptr;

  // A read can't be broken off without breaking the stream: the close handshake ends it.
  reading.stop();
  if (websocket_.is_open()) {
    error_code ec;
    // An error of the close handshake lands in ec and is dropped, because the teardown below must
    // still run.
    co_await websocket_.async_close(
        failure ? websocket::close_code::internal_error : websocket::close_code::normal,
        asio::redirect_error(asio::use_awaitable, ec));
  }
  co_await reading.wait();

  // The loops of serve() use obs_client_ and detecting_, so they must have ended before teardown()
  // closes the one and resets the other.
  serving.stop();
  co_await serving.wait();
  if (started_) co_await teardown();
  obs_client_.reset();
  if (failure) log_line("Error: " + error_text(failure));
}

asio::awaitable<void> Session::read_requests() {
  // However reading ends, the client's socket is gone or about to go: a newcomer may wait for the
  // teardown from now on.
  struct ClientGone {
    const ClientSlot::Lease& lease;
    // Being a destructor, this runs on each way out of the coroutine, exceptions included.
    ~ClientGone() { lease.client_gone(); }
  } client_gone{lease_};
  for (;;) {
    // async_read appends to its buffer, so a reused one would still hold the previous message.
    boost::beast::flat_buffer buffer;
    error_code ec;
    co_await websocket_.async_read(buffer, asio::redirect_error(uncancellable(), ec));
    // Checked before ec: after a stop, the read fails because of the session's own close, which is
    // not to be logged as the client's doing.
    if (co_await cancelled()) co_return;
    if (ec) {
      log_line(is_connection_closed(ec) ? "Connection closed!" : "Error: " + ec.message());
      co_return;
    }
    // Arguments are named: GCC destroys a temporary argument of a coroutine inside co_await twice.
    ClientMessage message{boost::beast::buffers_to_string(buffer.data()), !websocket_.got_text()};
    // The next read starts only when this hand-over completes, which holds back a client that
    // sends faster than it is served.
    co_await dispatch_queue_.hand_over(std::move(message));
  }
}

asio::awaitable<void> Session::serve() {
  co_await obs_client_->connect();
  const std::string started = event("started");
  co_await send(started);
  log_line("Handling started!");
  // An exception from connect() or send() leaves this false, and run() then skips teardown().
  started_ = true;
  // The || operator waits for the first operation that ends without an exception, so a loop that
  // throws would not end the wait. ending_of() gives the exception back as a value, which does end
  // it and cancels the other two loops.
  auto dispatching = ending_of(dispatch());
  auto polling = ending_of(poll_windows());
  auto watching = ending_of(watch_detector());
  const auto ended = co_await (std::move(dispatching) || std::move(polling) || std::move(watching));
  const std::exception_ptr failure =
      std::visit([](const std::exception_ptr& failure) { return failure; }, ended);
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> Session::dispatch() {
  for (;;) {
    const DispatchQueue::Next next = co_await dispatch_queue_.next();
    if (const auto* message = std::get_if<ClientMessage>(&next)) {
      co_await answer(*message);
      // Called for dropped requests too, as answer() returns normally for them.
      dispatch_queue_.answered();
    } else {
      co_await send(std::get<std::string>(next));
    }
  }
}

// A new request needs a row here and a larger array size, both here and in the declaration.
const std::array<Session::RequestRow, 5> Session::REQUESTS = {{
    {"get_windows", &Session::get_windows},
    {"select_window", &Session::select_window},
    {"start_detector", &Session::start_detector, "detector started"},
    {"stop_detector", &Session::stop_detector},
    {"get_screenshot", &Session::get_screenshot},
}};

asio::awaitable<void> Session::answer(const ClientMessage& message) {
  const std::optional<Request> request = read_request(message);
  if (!request) co_return;
  const auto row = std::find_if(REQUESTS.begin(), REQUESTS.end(),
                                [&](const RequestRow& r) { return r.name == request->name; });
  if (row == REQUESTS.end()) co_return;
  // An exception from the member sends no response: it passes through dispatch() and serve() to
  // run(), which closes the connection with internal_error.
  boost::json::object data = co_await (this->*row->carry_out)(*request);
  const std::string answer = response(row->name, std::move(data));
  co_await send(answer);
  if (!row->logged_after.empty()) log_line(row->logged_after);
}

asio::awaitable<boost::json::object> Session::get_windows(const Request&) {
  const std::vector<std::string> windows = co_await obs_client_->get_windows();
  co_return boost::json::object{{"windows", to_json_array(windows)}};
}

asio::awaitable<boost::json::object> Session::select_window(const Request& request) {
  std::string window = window_of(request);
  co_await obs_client_->set_window(std::move(window));
  co_return boost::json::object{};
}

asio::awaitable<boost::json::object> Session::start_detector(const Request&) {
  // A run that is still going, or that has failed, gives way to the new one.
  co_await stop_detecting();
  // The report only queues an event, which dispatch() sends later, so the detector's run never
  // writes to the socket itself.
  TextDetector::Report report = [this](DetectionItem item) {
    boost::json::object data;
    data["images"] = to_json_array(item.images);
    data["screenshot"] = std::move(item.screenshot);
    dispatch_queue_.put_event(event("text_detected", std::move(data)));
  };
  FrameStream frames = obs_client_->frame_stream();
  co_await detector_.start(std::move(frames), std::move(report));
  detecting_.emplace(websocket_.get_executor(), detector_.loop(), changed_);
  co_return boost::json::object{};
}

asio::awaitable<boost::json::object> Session::stop_detector(const Request&) {
  // A run that had already failed turns the stop request into a failure of the session.
  if (const std::exception_ptr failure = co_await stop_detecting()) std::rethrow_exception(failure);
  log_line("detector task finished");
  co_return boost::json::object{};
}

asio::awaitable<boost::json::object> Session::get_screenshot(const Request&) {
  std::string screenshot = co_await obs_client_->get_screenshot();
  co_return boost::json::object{{"screenshot", std::move(screenshot)}};
}

asio::awaitable<void> Session::poll_windows() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::vector<std::string> sent;
  for (;;) {
    std::vector<std::string> windows = co_await obs_client_->get_windows();
    // The comparison includes the order of the names. With sent empty at first, a list of A and B
    // is queued and polled again at once; if it is unchanged, the timer waits 5 seconds. An empty
    // first list queues nothing.
    if (windows != sent) {
      dispatch_queue_.put_event(
          event("windows_updated", boost::json::object{{"windows", to_json_array(windows)}}));
      sent = std::move(windows);
      continue;  // a changed list is polled again at once
    }
    timer.expires_after(std::chrono::seconds(WINDOWS_UPDATE_INTERVAL));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> Session::watch_detector() {
  for (;;) {
    co_await changed_.wait();
    // changed_ also fires for other tasks. A run being stopped is left alone, because
    // stop_detecting() is still waiting on it and resets it itself.
    if (detecting_ && detecting_->ended() && !detecting_->stop_requested()) {
      const std::exception_ptr failure = detecting_->failure();
      detecting_.reset();
      if (failure) std::rethrow_exception(failure);
    }
  }
}

asio::awaitable<std::exception_ptr> Session::stop_detecting() {
  if (!detecting_) co_return nullptr;
  // A stop cancels the run, and its end is no failure.
  const std::exception_ptr failure = detecting_->ended() ? detecting_->failure() : nullptr;
  detecting_->stop();
  co_await detecting_->wait();
  // Cleared only after wait(), so a new run can't be started while the old one is still ending.
  detecting_.reset();
  co_return failure;
}

asio::awaitable<void> Session::teardown() {
  // The session has ended already: a run that failed on its own changes nothing.
  co_await stop_detecting();
  log_line("detector task finished");
  // Closed after the detector has stopped, because its run takes frames from this client.
  co_await obs_client_->close();
}

asio::awaitable<void> Session::send(const std::string& text) {
  websocket_.text(true);
  // The buffer only refers to the text, so the caller's string must outlive the write. A write
  // broken off midway would leave a partial frame on the stream.
  co_await websocket_.async_write(asio::buffer(text), uncancellable());
}

}  // namespace tds
