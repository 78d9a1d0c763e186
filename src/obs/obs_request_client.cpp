/*
 * Turns asynchronous WebSocket operations into blocking calls. The constructor, request() and
 * disconnect() each hand a coroutine to run(), the only place where the private loop io_ turns, so
 * nothing is read or written between calls. Inside, open() performs the opening and exchange()
 * sends one request and reads until its answer comes. A timeout closes the socket, which makes the
 * client unusable for later requests.
 */
#include "obs/obs_request_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <exception>
#include <optional>

#include "common/json_text.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
namespace websocket = beast::websocket;

constexpr std::string_view kSubprotocol = "obswebsocket.json";

std::string seconds_text(ObsRequestClient::Duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

}  // namespace

// If the opening throws, the destructor does not run; destroying ws_ then closes the socket.
ObsRequestClient::ObsRequestClient(const std::string& host, int port, const std::string& password,
                                   Duration time_limit)
    : ws_(io_), time_limit_(time_limit) {
  ws_.read_message_max(MAX_MESSAGE_SIZE);
  run(open(host, port, password), time_limit_, "connecting");
}

ObsRequestClient::~ObsRequestClient() {
  disconnect();
}

// `type` is copied into a string that the coroutine owns.
json::object ObsRequestClient::request(std::string_view type, json::object data) {
  return run(exchange(std::string(type), std::move(data)), time_limit_, type);
}

// The destructor calls this, so failures of the close handshake are swallowed. It can hold the
// thread for up to CLOSE_TIME_LIMIT.
void ObsRequestClient::disconnect() {
  if (ws_.is_open()) {
    try {
      run(ws_.async_close(websocket::close_code::normal, asio::use_awaitable), CLOSE_TIME_LIMIT,
          "closing");
    } catch (const std::exception&) {
      // The connection is gone either way.
    }
  }
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

// The completion handlers refer to this function's locals, so it must not return before the
// coroutine has ended, even on a timeout.
template <class T>
T ObsRequestClient::run(asio::awaitable<T> operation, Duration limit, std::string_view what) {
  bool done = false;
  std::exception_ptr error;
  // An optional can't hold void, so bool stands in and stays unused.
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(io_, std::move(operation), [&](std::exception_ptr e) {
      done = true;
      error = e;
    });
  } else {
    asio::co_spawn(io_, std::move(operation), [&](std::exception_ptr e, T value) {
      done = true;
      error = e;
      // On failure `value` is only a default-constructed T and is not stored.
      if (!e) result.emplace(std::move(value));
    });
  }
  // A loop that ran out of work stays stopped, and without restart() the next run_for() would
  // return at once.
  io_.restart();
  // Returns as soon as no work is left, so a quick answer doesn't wait out the limit.
  io_.run_for(limit);
  if (!done) {
    // Closing the socket ends every pending operation; the connection is of no further use.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    io_.restart();
    // Lets the cancelled operations finish, so that the handler fires while `done` and `error`
    // still exist. The error it stores gives way to the timeout message.
    io_.run();
    throw std::runtime_error("OBS: " + std::string(what) + " got no answer within " +
                             seconds_text(limit));
  }
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

asio::awaitable<void> ObsRequestClient::open(std::string host, int port, std::string password) {
  asio::ip::tcp::resolver resolver(io_);
  const auto endpoints = resolver.resolve(host, std::to_string(port));
  co_await beast::get_lowest_layer(ws_).async_connect(endpoints, asio::use_awaitable);
  // Requests are small and answered one by one: don't let them wait for delayed acknowledgements.
  beast::get_lowest_layer(ws_).socket().set_option(asio::ip::tcp::no_delay(true));

  ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(beast::http::field::sec_websocket_protocol, kSubprotocol);
  }));
  co_await ws_.async_handshake(host + ":" + std::to_string(port), "/", asio::use_awaitable);

  // Hello has to be read first, as it carries what identify_message() needs for the authentication
  // string.
  const json::object hello = co_await read_message();
  co_await send(identify_message(hello, password));
  expect_identified(co_await read_message());
}

asio::awaitable<json::object> ObsRequestClient::exchange(std::string type, json::object data) {
  const std::string id = std::to_string(++last_request_id_);
  co_await send(request_message(type, id, std::move(data)));
  // The loop has no limit of its own; run() bounds the whole exchange, however many events arrive.
  // With id "4", an event or an answer to "3" yields nothing and reading goes on.
  for (;;) {
    json::object answer = co_await read_message();
    if (auto response_data = request_response_data(answer, id, type))
      co_return std::move(*response_data);
  }
}

asio::awaitable<void> ObsRequestClient::send(const json::object& message) {
  ws_.text(true);
  // The temporary string lives until the full expression ends, which includes the co_await, so the
  // buffer stays valid during the write.
  co_await ws_.async_write(asio::buffer(to_json_text(message)), asio::use_awaitable);
}

asio::awaitable<json::object> ObsRequestClient::read_message() {
  // buffer_ is shared by all reads and async_read appends, so the previous message has to go
  // first.
  buffer_.clear();
  try {
    co_await ws_.async_read(buffer_, asio::use_awaitable);
  } catch (const boost::system::system_error& e) {
    // Only a close frame has a code and reason to report; other errors keep their type.
    if (e.code() != websocket::error::closed) throw;
    const auto& reason = ws_.reason();
    throw std::runtime_error("OBS closed the connection: " + std::to_string(reason.code) + " " +
                             std::string(reason.reason.data(), reason.reason.size()));
  }
  const auto data = buffer_.cdata();
  co_return parse_obs_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
}

}  // namespace tds
