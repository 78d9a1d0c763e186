/*
 * Runs one OBS WebSocket connection, from the opening handshake to the close, with coroutines.
 * open() hands a connected stream to a new object and starts read_loop, the one place that reads
 * after the opening. Each request() registers a slot in awaiting_ and then writes; read_loop moves
 * the matching answer into that slot. failure_ is set once and marks the end for both sides:
 * read_loop closes the waiting slots after it, and later requests rethrow it. No lock guards this
 * state, so calls must not run in parallel with the loop.
 */
#include "obs/obs_connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <charconv>

#include "common/json_text.hpp"
#include "common/task_end.hpp"
#include "common/uncancellable.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;
using Stream = websocket::stream<beast::tcp_stream>;

constexpr std::string_view SUBPROTOCOL = "obswebsocket.json";

// Fractions of a millisecond are cut off; a limit of 10 s reads "10000 ms".
std::string duration_text(ObsConnection::Duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

std::runtime_error no_answer(std::string_view what, ObsConnection::Duration limit) {
  return std::runtime_error("OBS gave no answer to " + std::string(what) + " within " +
                            duration_text(limit));
}

// How reading from or writing to OBS failed: a close frame, a connection gone, or a broken message.
[[noreturn]] void throw_stream_failure(Stream& ws, const boost::system::error_code& ec) {
  // Only here is there a close frame to read, so its code and reason are passed on.
  if (ec == websocket::error::closed) {
    const auto& reason = ws.reason();
    throw ObsClosedError(reason.code, std::string(reason.reason.data(), reason.reason.size()));
  }
  // The shift turns bytes into MiB: 64 << 20 shifted back gives "64 MiB".
  if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow)
    throw std::runtime_error("OBS sent a message over " +
                             std::to_string(ObsConnection::MAX_MESSAGE_SIZE >> 20) + " MiB");
  // Cancellation stays a system_error, so that callers can tell it from OBS ending the connection.
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  if (ec == websocket::condition::protocol_violation)
    throw std::runtime_error("OBS broke the WebSocket protocol (" + ec.message() + ")");
  // Any other error, such as a reset, counts as a lost connection; code 0 says that no close frame
  // came.
  throw ObsClosedError(0, ec.message());
}

asio::awaitable<json::object> read_from(Stream& ws, beast::flat_buffer& buffer) {
  // async_read appends to the buffer, so without this the previous message would stand before the
  // new one.
  buffer.clear();
  boost::system::error_code ec;
  co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) throw_stream_failure(ws, ec);
  const auto data = buffer.cdata();
  co_return parse_obs_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
}

asio::awaitable<void> write_to(Stream& ws, const json::object& message) {
  // asio::buffer only points at this string; it has to live in the coroutine frame until the write
  // has ended.
  const std::string text = to_json_text(message);
  ws.text(true);
  boost::system::error_code ec;
  // A write cut off midway would leave half a frame on the stream and spoil it for later requests.
  co_await ws.async_write(asio::buffer(text), asio::redirect_error(uncancellable(), ec));
  if (ec) throw_stream_failure(ws, ec);
}

// The WebSocket handshake and the Hello / Identify / Identified opening.
asio::awaitable<void> handshake(Stream& ws, std::string host, int port, std::string password) {
  asio::ip::tcp::resolver resolver(ws.get_executor());
  // OBS is on this machine: the name resolves at once, without the resolver's own thread.
  const auto endpoints = resolver.resolve(host, std::to_string(port));
  boost::system::error_code ec;
  // Tries the endpoints in turn and connects to the first that accepts.
  co_await beast::get_lowest_layer(ws).async_connect(endpoints,
                                                     asio::redirect_error(asio::use_awaitable, ec));
  if (ec)
    throw std::runtime_error("cannot reach OBS at " + host + ":" + std::to_string(port) + " (" +
                             ec.message() + ")");
  // Requests are small and answered one by one: don't let them wait for delayed acknowledgements.
  beast::get_lowest_layer(ws).socket().set_option(asio::ip::tcp::no_delay(true));
  // Has to be set before async_handshake, which builds the upgrade request that this changes.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(beast::http::field::sec_websocket_protocol, SUBPROTOCOL);
  }));
  co_await ws.async_handshake(host + ":" + std::to_string(port), "/",
                              asio::redirect_error(asio::use_awaitable, ec));
  if (ec) throw std::runtime_error("OBS refused the WebSocket handshake (" + ec.message() + ")");

  // One buffer serves both reads, since each parsed object owns its data.
  beast::flat_buffer buffer;
  const json::object hello = co_await read_from(ws, buffer);
  const json::object identify = identify_message(hello, password);
  co_await write_to(ws, identify);
  const json::object identified = co_await read_from(ws, buffer);
  expect_identified(identified);
}

}  // namespace

// ObsClosedError(1001, "bye", "GetStats") reads "OBS closed the connection during GetStats (close
// code 1001: bye)"; with code 0 the brackets hold the reason alone. The base class is built first,
// so the text reads `reason` before it is moved into reason_.
ObsClosedError::ObsClosedError(int code, std::string reason, std::string_view during)
    : std::runtime_error("OBS closed the connection" +
                         (during.empty() ? std::string() : " during " + std::string(during)) +
                         " (" +
                         (code != 0 ? "close code " + std::to_string(code) +
                                          (reason.empty() ? std::string() : ": " + reason)
                                    : reason) +
                         ")"),
      code_(code),
      reason_(std::move(reason)) {}

asio::awaitable<std::shared_ptr<ObsConnection>> ObsConnection::open(std::string host, int port,
                                                                    std::string password,
                                                                    Duration time_limit) {
  const auto executor = co_await asio::this_coro::executor;
  Stream ws(executor);
  ws.read_message_max(MAX_MESSAGE_SIZE);
  // This single deadline covers the connect, the WebSocket handshake and the identification
  // together.
  asio::steady_timer deadline(executor, time_limit);
  // The || operator waits for the first success, so a handshake that threw would leave it waiting
  // for the timer. ending_of turns the failure into a value, which ends the wait at once.
  auto opening = ending_of(handshake(ws, std::move(host), port, std::move(password)));
  const auto opened = co_await (std::move(opening) || deadline.async_wait(asio::use_awaitable));
  if (opened.index() == 1) throw no_answer("the connection", time_limit);
  if (const auto failure = std::get<0>(opened)) std::rethrow_exception(failure);

  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<ObsConnection> self(new ObsConnection(std::move(ws), time_limit));
  // The loop shares ownership, so the object lives until reading ends, even when the caller has
  // let go of its pointer.
  asio::co_spawn(executor, read_loop(self), asio::detached);
  co_return self;
}

/// A request's answer slot, known by its requestId while it lives.
class ObsConnection::Awaiting {
 public:
  // The order of the members matters: the map entry is made last, from the finished id_ and slot_.
  // Room for one message lets try_send succeed before the request has begun to receive.
  Awaiting(ObsConnection& connection, std::string id)
      : connection_(connection),
        id_(std::move(id)),
        slot_(connection.ws_.get_executor(), 1),
        entry_(connection.awaiting_.emplace(id_, &slot_).first) {}
  Awaiting(const Awaiting&) = delete;
  Awaiting& operator=(const Awaiting&) = delete;
  // From here on a late answer finds no slot. The iterator is still valid, as std::map keeps
  // iterators through other inserts and erasures.
  ~Awaiting() { connection_.awaiting_.erase(entry_); }

  AnswerSlot& slot() { return slot_; }

 private:
  ObsConnection& connection_;
  std::string id_;
  AnswerSlot slot_;
  std::map<std::string, AnswerSlot*, std::less<>>::iterator entry_;
};

ObsConnection::ObsConnection(Stream stream, Duration time_limit)
    : ws_(std::move(stream)), time_limit_(time_limit), turn_(ws_.get_executor()) {}

ObsConnection::~ObsConnection() {
  abort();
}

asio::awaitable<void> ObsConnection::read_loop(std::shared_ptr<ObsConnection> self) {
  try {
    for (;;) {
      json::object message = co_await read_from(self->ws_, self->buffer_);
      // The id is a view into `message`, so the lookup has to come before the message is moved
      // into the slot.
      const std::optional<std::string_view> id = answered_request_id(message);
      if (!id) continue;  // an event
      const auto awaiting = self->awaiting_.find(*id);
      if (awaiting != self->awaiting_.end())
        awaiting->second->try_send(boost::system::error_code{}, std::move(message));
      else if (!self->was_asked(*id))
        throw std::runtime_error("OBS answered request id \"" + std::string(*id) +
                                 "\" that was never asked");
      // Otherwise it answers a request that gave up waiting.
    }
  } catch (...) {
    // The first cause wins: after abort() the failed read must not replace the failure already
    // set.
    if (!self->failure_) self->failure_ = std::current_exception();
  }
  // Closing wakes each waiting request with an error. failure_ has to be set by then, because
  // request() reads it to tell an ended connection from a cancelled wait.
  for (const auto& [id, slot] : self->awaiting_) slot->close();
}

// Ids count up from 1, so any number up to the last one was asked. With last_request_id_ 7, "7"
// passes; "8", "0" and "7x" fail, and so does "07", which parses as 7 but isn't how 7 is written.
bool ObsConnection::was_asked(std::string_view id) const {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  return ec == std::errc{} && end == id.data() + id.size() && n >= 1 && n <= last_request_id_ &&
         std::to_string(n) == id;
}

// Adds the request's name to an ObsClosedError; any other failure passes through unchanged.
// failure_ must be set, as rethrowing a null pointer is undefined.
void ObsConnection::rethrow_failure(std::string_view type) const {
  try {
    std::rethrow_exception(failure_);
  } catch (const ObsClosedError& e) {
    throw ObsClosedError(e.code(), e.reason(), type);
  }
}

asio::awaitable<json::object> ObsConnection::request(std::string_view type, json::object data) {
  // Keeps the object alive while this coroutine is suspended.
  const auto self = shared_from_this();
  // Held until the coroutine ends, so the next request starts only after this one has its answer
  // or has failed. The connection may end during the wait, hence the check of failure_ after it.
  const AsyncTurn::Held turn = co_await turn_.wait();
  if (failure_) rethrow_failure(type);

  const std::string id = std::to_string(++last_request_id_);
  // Registered before the write, so that even the fastest answer finds its slot.
  Awaiting awaiting(*this, id);
  const json::object message = request_message(type, id, std::move(data));
  try {
    co_await write_to(ws_, message);
  } catch (const ObsClosedError& e) {
    throw ObsClosedError(e.code(), e.reason(), type);
  }

  // The limit counts from the end of the write; waiting for the turn is not part of it.
  asio::steady_timer deadline(co_await asio::this_coro::executor, time_limit_);
  boost::system::error_code ec;
  // redirect_error makes a closed slot end the receive without throwing, so || returns at once and
  // `ec` tells what happened.
  auto answered =
      co_await (awaiting.slot().async_receive(asio::redirect_error(asio::use_awaitable, ec)) ||
                deadline.async_wait(asio::use_awaitable));
  if (answered.index() == 1) throw no_answer(type, time_limit_);
  // The slot is closed when the connection has ended; a cancelled wait ends the request.
  if (ec && failure_) rethrow_failure(type);
  if (ec) throw boost::system::system_error(ec);
  json::object answer = std::get<0>(std::move(answered));
  co_return request_response_data(answer, type);
}

asio::awaitable<void> ObsConnection::close() {
  const auto self = shared_from_this();
  // Skipped when the connection has already failed, as there is nobody left to shake hands with.
  if (!failure_ && ws_.is_open()) {
    asio::steady_timer deadline(co_await asio::this_coro::executor, CLOSE_TIME_LIMIT);
    // Whether the handshake ends, fails or runs out of time, the connection is gone after it.
    auto closing = ending_of(ws_.async_close(websocket::close_code::normal, asio::use_awaitable));
    co_await (std::move(closing) || deadline.async_wait(asio::use_awaitable));
  }
  abort();
}

// Sets failure_ before closing the socket, so the read that this breaks off is not recorded as the
// cause. That read's error then ends read_loop, which closes the slots of waiting requests.
void ObsConnection::abort() {
  if (!failure_)
    failure_ = std::make_exception_ptr(std::runtime_error("the connection to OBS is closed"));
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace tds
