/*
 * Gives tests blocking calls over an asynchronous Boost.Beast WebSocket, plus one-off helpers for
 * a handshake and an HTTP GET. The constructor connects and shakes hands synchronously, then
 * `start_read` leaves one read pending that re-arms itself after each message. Its handler runs
 * only while some call turns `io_` through `run_until`, so everything happens on the caller's
 * thread and needs no lock. Messages pass from `buffer_` to `inbox_`, and the first read error
 * goes to `ended_`, after which no read is started again. The receiving and closing calls wait on
 * those two members.
 */
#include "support/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <stdexcept>
#include <thread>

namespace tds::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

// Makes at least one attempt even with a zero `timeout`, because the deadline is looked at only
// after a failure. It is not applied to a connect call already in progress.
void connect_with_retries(beast::tcp_stream& stream, int port, std::chrono::milliseconds timeout,
                          std::string_view address = "127.0.0.1") {
  const tcp::endpoint endpoint{asio::ip::make_address(address), static_cast<unsigned short>(port)};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    boost::system::error_code ec;
    // A socket whose connect failed is not portably reusable, so each round starts from a closed
    // one; `connect` opens it again. On the first round there is nothing to close.
    stream.socket().close(ec);
    stream.socket().connect(endpoint, ec);
    if (!ec) return;
    if (std::chrono::steady_clock::now() >= deadline)
      throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " +
                               ec.message());
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

WsClient::WsClient(int port, std::optional<std::string> origin, std::chrono::milliseconds timeout,
                   std::string_view address, std::string subprotocol)
    : ws_(io_) {
  connect_with_retries(beast::get_lowest_layer(ws_), port, timeout, address);
  // Must be set before the handshake, since that is when the decorator edits the upgrade request.
  // The strings are captured by value because the stream keeps the decorator.
  ws_.set_option(
      websocket::stream_base::decorator([origin, subprotocol](websocket::request_type& req) {
        if (origin) req.set(http::field::origin, *origin);
        if (!subprotocol.empty()) req.set(http::field::sec_websocket_protocol, subprotocol);
      }));
  const bool v6 = address.find(':') != std::string_view::npos;
  websocket::response_type response;
  ws_.handshake(
      response,
      (v6 ? "[" + std::string(address) + "]" : std::string(address)) + ":" + std::to_string(port),
      "/");
  subprotocol_ = std::string(response[http::field::sec_websocket_protocol]);
  // Comes last because frames can be read only once the handshake is complete.
  start_read();
}

void WsClient::start_read() {
  ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
    if (ec) {
      // Any read error ends the session here, a close frame as well as a dropped connection;
      // `close_code` tells the two apart.
      ended_ = ec;
      return;
    }
    inbox_.push_back(beast::buffers_to_string(buffer_.data()));
    // Without this the next message would be appended to this one, as the read adds to what the
    // buffer already holds.
    buffer_.consume(buffer_.size());
    start_read();
  });
}

// Tests `done` before running anything, so a condition that already holds succeeds even with a
// zero `timeout`. Otherwise it runs one handler at a time and tests again.
bool WsClient::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // A context that ran out of work stays stopped and would run nothing more, not even newly
    // started operations, until restarted.
    if (io_.stopped()) io_.restart();
    // Zero handlers run means either that the time is up or that no work is left, as after the
    // read has ended; waiting longer could not change the outcome.
    if (io_.run_one_until(deadline) == 0 &&
        (io_.stopped() || std::chrono::steady_clock::now() >= deadline))
      return done();
  }
  return true;
}

void WsClient::send(std::string_view payload, bool binary) {
  // The text or binary mode stays set on the stream, so it is chosen anew for each message.
  ws_.binary(binary);
  bool sent = false;
  boost::system::error_code result;
  ws_.async_write(asio::buffer(payload), [&](boost::system::error_code ec, std::size_t) {
    result = ec;
    sent = true;
  });
  // The pending read goes on during this wait, so messages arriving meanwhile land in `inbox_`.
  run_until([&] { return sent; }, 30s);
  if (!sent || result) throw std::runtime_error("send failed: " + result.message());
}

std::optional<std::string> WsClient::receive(std::chrono::milliseconds timeout) {
  run_until([&] { return !inbox_.empty() || ended_; }, timeout);
  // The inbox is looked at before `ended_` matters, so messages that came before the end are still
  // handed out one by one.
  if (inbox_.empty()) return std::nullopt;
  std::string message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

boost::json::value WsClient::receive_json(std::chrono::milliseconds timeout) {
  const auto text = receive(timeout);
  if (!text)
    throw std::runtime_error(ended_ ? "connection ended: " + ended_->message()
                                    : std::string("no message in time"));
  return boost::json::parse(*text);
}

boost::json::value WsClient::receive_until(
    const std::function<bool(const boost::json::value&)>& match,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time-out covers the whole search, not each message: with 30 s given and 12 s spent on
    // passed-over messages, the next wait gets 18 s. At zero, a message already queued is still
    // taken.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto message = receive_json(std::max(left, std::chrono::milliseconds(0)));
    if (match(message)) return message;
    skipped_.push_back(std::move(message));
  }
}

bool WsClient::wait_closed(std::chrono::milliseconds timeout) {
  return run_until([&] { return ended_.has_value(); }, timeout);
}

std::optional<int> WsClient::close_code() const {
  // Beast reports `error::closed` when a close frame was received; for other errors there is no
  // peer reason to read.
  if (!ended_ || *ended_ != websocket::error::closed) return std::nullopt;
  return ws_.reason().code;
}

std::string WsClient::close_reason() const {
  return close_code() ? std::string(ws_.reason().reason.c_str()) : std::string{};
}

void WsClient::close() {
  if (ended_) return;
  bool closed = false;
  ws_.async_close(websocket::close_code::normal, [&](boost::system::error_code) { closed = true; });
  // Waits for the pending read to finish too, so that `ended_` is set and `close_code` can answer
  // after this returns.
  run_until([&] { return closed && ended_; }, 30s);
}

std::string select_window(const std::string& window) {
  return boost::json::serialize(
      boost::json::object{{"name", "select_window"}, {"data", {{"window", window}}}});
}

std::function<bool(const boost::json::value&)> is_message(std::string_view type,
                                                          std::string_view name) {
  // Copies both names, so the matcher may outlive the views passed in. Values that are not
  // objects, or lack a text "type" or "name", simply do not match.
  return [type = std::string(type), name = std::string(name)](const boost::json::value& v) {
    const auto* o = v.if_object();
    if (!o) return false;
    const auto* t = o->if_contains("type");
    const auto* n = o->if_contains("name");
    return t && n && t->is_string() && n->is_string() && t->get_string() == type &&
           n->get_string() == name;
  };
}

int handshake_status(int port, std::optional<std::string> origin) {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  connect_with_retries(beast::get_lowest_layer(ws), port, 20s);
  ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
    if (origin) req.set(http::field::origin, *origin);
  }));
  websocket::response_type response;
  boost::system::error_code ec;
  // The overload with an error code keeps a refusal from throwing, so its status can be returned:
  // 101 when upgraded, or for instance 403 when declined.
  ws.handshake(response, "127.0.0.1:" + std::to_string(port), "/", ec);
  const int status = static_cast<int>(response.result_int());
  if (!ec) ws.close(websocket::close_code::normal, ec);
  return status;
}

HttpAnswer http_get(int port, std::string_view target, std::optional<std::string> host) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  connect_with_retries(stream, port, 20s);
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host.value_or("127.0.0.1:" + std::to_string(port)));
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  HttpAnswer answer{static_cast<int>(response.result_int()),
                    std::string(response[http::field::content_type]),
                    response.body(),
                    {}};
  // `emplace` keeps the first value when a header name occurs twice.
  for (const auto& field : response)
    answer.headers.emplace(std::string(field.name_string()), std::string(field.value()));
  return answer;
}

}  // namespace tds::testing
