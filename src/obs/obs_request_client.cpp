#include "obs/obs_request_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/json/parse.hpp>
#include <exception>
#include <optional>

#include "common/json_text.hpp"
#include "obs/obs_auth.hpp"

namespace tds {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
namespace websocket = beast::websocket;

constexpr std::string_view kSubprotocol = "obswebsocket.json";
constexpr int kRpcVersion = 1;

enum OpCode : std::int64_t {
  HELLO = 0,
  IDENTIFY = 1,
  IDENTIFIED = 2,
  EVENT = 5,
  REQUEST = 6,
  REQUEST_RESPONSE = 7
};

std::int64_t op_of(const json::object& message) {
  const auto* op = message.if_contains("op");
  return op != nullptr && op->is_int64() ? op->as_int64() : -1;
}

std::string seconds_text(ObsRequestClient::Duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

}  // namespace

ObsRequestError::ObsRequestError(const std::string& request_type, int code, std::string comment)
    : std::runtime_error("OBS request " + request_type + " failed with code " +
                         std::to_string(code) + (comment.empty() ? std::string() : ": " + comment)),
      code_(code),
      comment_(std::move(comment)) {}

ObsRequestClient::ObsRequestClient(const std::string& host, int port, const std::string& password,
                                   Duration time_limit)
    : ws_(io_), time_limit_(time_limit) {
  ws_.read_message_max(MAX_MESSAGE_SIZE);
  run(open(host, port, password), time_limit_, "connecting");
}

ObsRequestClient::~ObsRequestClient() {
  disconnect();
}

json::object ObsRequestClient::request(std::string_view type, json::object data) {
  return run(exchange(std::string(type), std::move(data)), time_limit_, type);
}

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

template <class T>
T ObsRequestClient::run(asio::awaitable<T> operation, Duration limit, std::string_view what) {
  bool done = false;
  std::exception_ptr error;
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
      if (!e) result.emplace(std::move(value));
    });
  }
  io_.restart();
  io_.run_for(limit);
  if (!done) {
    // Closing the socket ends every pending operation; the connection is of no further use.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    io_.restart();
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

  ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(beast::http::field::sec_websocket_protocol, kSubprotocol);
  }));
  co_await ws_.async_handshake(host + ":" + std::to_string(port), "/", asio::use_awaitable);

  const json::object hello = co_await read_message();
  if (op_of(hello) != HELLO)
    throw std::runtime_error("OBS: expected Hello, got " + to_json_text(hello));

  json::object identify;
  identify["rpcVersion"] = kRpcVersion;
  if (const auto* auth = hello.at("d").as_object().if_contains("authentication")) {
    const auto& challenge = auth->at("challenge").as_string();
    const auto& salt = auth->at("salt").as_string();
    identify["authentication"] = obs_authentication(password, salt, challenge);
  }
  identify["eventSubscriptions"] = 0;
  json::object message;
  message["op"] = static_cast<std::int64_t>(IDENTIFY);
  message["d"] = std::move(identify);
  co_await send(message);

  const json::object identified = co_await read_message();
  if (op_of(identified) != IDENTIFIED)
    throw std::runtime_error("OBS: expected Identified, got " + to_json_text(identified));
}

asio::awaitable<json::object> ObsRequestClient::exchange(std::string type, json::object data) {
  const std::string id = std::to_string(++last_request_id_);
  json::object d;
  d["requestType"] = type;
  d["requestId"] = id;
  if (!data.empty()) d["requestData"] = std::move(data);
  json::object message;
  message["op"] = static_cast<std::int64_t>(REQUEST);
  message["d"] = std::move(d);
  co_await send(message);

  for (;;) {
    json::object answer = co_await read_message();
    if (op_of(answer) != REQUEST_RESPONSE) continue;  // events and anything else
    auto* response = answer.if_contains("d");
    if (response == nullptr || !response->is_object()) continue;
    const auto* answer_id = response->as_object().if_contains("requestId");
    if (answer_id == nullptr || !answer_id->is_string() || answer_id->get_string() != id) continue;

    const auto& status = response->as_object().at("requestStatus").as_object();
    if (!status.at("result").as_bool()) {
      const auto* comment = status.if_contains("comment");
      throw ObsRequestError(type, static_cast<int>(status.at("code").to_number<std::int64_t>()),
                            comment != nullptr && comment->is_string()
                                ? std::string(comment->get_string())
                                : std::string());
    }
    auto* response_data = response->as_object().if_contains("responseData");
    if (response_data != nullptr && response_data->is_object())
      co_return std::move(response_data->as_object());
    co_return json::object{};
  }
}

asio::awaitable<void> ObsRequestClient::send(const json::object& message) {
  ws_.text(true);
  co_await ws_.async_write(asio::buffer(to_json_text(message)), asio::use_awaitable);
}

asio::awaitable<json::object> ObsRequestClient::read_message() {
  buffer_.clear();
  try {
    co_await ws_.async_read(buffer_, asio::use_awaitable);
  } catch (const boost::system::system_error& e) {
    if (e.code() != websocket::error::closed) throw;
    const auto& reason = ws_.reason();
    throw std::runtime_error("OBS closed the connection: " + std::to_string(reason.code) + " " +
                             std::string(reason.reason.data(), reason.reason.size()));
  }
  const auto data = buffer_.cdata();
  json::value message =
      json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()));
  if (!message.is_object())
    throw std::runtime_error("OBS sent a message that is not a JSON object");
  co_return std::move(message.as_object());
}

}  // namespace tds
