/*
 * A blocking WebSocket client over Beast's asynchronous operations: each network step goes through
 * run(), which drives a private io_context until the operation's handler has fired or a time limit
 * passes. The constructor connects, shakes hands and reads the Hello, whose salt and challenge
 * identify() needs later. request() then numbers its messages and reads until the response with
 * the same number arrives, storing the events it meets on the way. Nothing runs between calls, so
 * incoming messages wait until the next call that reads.
 */
#include "ws_test_client.hpp"

#include <openssl/evp.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/json/parse.hpp>
#include <stdexcept>

#include "common/base64.hpp"
#include "common/json_text.hpp"
#include "common/obs_websocket.hpp"

namespace obs_sim_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace tds::obs_websocket;
namespace json = boost::json;

namespace {

// Limits one network operation, not a whole call: a request() that reads three events before its
// response gets a fresh 30 s for each of the four messages.
constexpr std::chrono::milliseconds TIMEOUT{30000};

// Encodes the raw digest bytes, not their hex form. EVP_Digest sets `size` to 32 for SHA-256, so
// the unused rest of the buffer stays out of the result.
std::string sha256_base64(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return tds::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace

std::string auth_response(const std::string& password, const std::string& salt,
                          const std::string& challenge) {
  // The inner hash enters the outer one as base64 text, not as its 32 raw bytes.
  return sha256_base64(sha256_base64(password + salt) + challenge);
}

template <class Operation>
void WsTestClient::run(Operation&& start, std::chrono::milliseconds timeout) {
  bool done = false;
  boost::system::error_code error;
  // The handler writes to locals of this call, so it must have fired before run() returns. The
  // trailing pack swallows the extra results of some operations, such as the byte count of a read
  // or write.
  start([&](boost::system::error_code ec, auto&&...) {
    done = true;
    error = ec;
  });
  // An io_context that ran out of work in the previous call stays stopped; without restart()
  // run_for() would return at once.
  io_.restart();
  io_.run_for(timeout);
  if (!done) {
    // Closing the socket cancels the pending operation, and the second run lets its handler fire
    // while `done` and `error` still exist. The price is that the connection is lost after a
    // Timeout.
    beast::get_lowest_layer(ws_).close();
    io_.restart();
    io_.run();
    throw Timeout();
  }
  if (error) throw boost::system::system_error(error);
}

WsTestClient::WsTestClient(int port, const std::string& subprotocol) : ws_(io_) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                                         static_cast<unsigned short>(port));
  run([&](auto handler) { beast::get_lowest_layer(ws_).async_connect(endpoint, handler); },
      TIMEOUT);
  // Must be set before the handshake, because it edits the upgrade request. The name is captured
  // by value since the stream keeps the decorator.
  ws_.set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& req) {
    if (!subprotocol.empty()) req.set(beast::http::field::sec_websocket_protocol, subprotocol);
  }));
  websocket::response_type response;
  run([&](auto handler) { ws_.async_handshake(response, "127.0.0.1", "/", handler); }, TIMEOUT);
  // A header that the server did not send reads as an empty string.
  subprotocol_ = std::string(response[beast::http::field::sec_websocket_protocol]);
  const auto message = receive();
  if (message.at("op").as_int64() != HELLO)
    throw std::runtime_error("the first message is no Hello");
  hello_ = message.at("d").as_object();
}

json::object WsTestClient::identify(const std::optional<std::string>& password,
                                    std::optional<std::int64_t> subscriptions) {
  json::object data{{"rpcVersion", RPC_VERSION}};
  // Without a password the field is left out even if the Hello asks for authentication. With one,
  // at() throws if the Hello carries no "authentication".
  if (password) {
    const auto& auth = hello_.at("authentication").as_object();
    data["authentication"] = auth_response(*password, std::string(auth.at("salt").as_string()),
                                           std::string(auth.at("challenge").as_string()));
  }
  if (subscriptions) data["eventSubscriptions"] = *subscriptions;
  send_text(tds::to_json_text(json::object{{"op", IDENTIFY}, {"d", data}}));
  const auto message = receive();
  if (message.at("op").as_int64() != IDENTIFIED) throw std::runtime_error("no Identified");
  return message.at("d").as_object();
}

json::object WsTestClient::request(const std::string& type,
                                   const std::optional<json::object>& data) {
  const std::string id = std::to_string(next_request_id_++);
  json::object d{{"requestType", type}, {"requestId", id}};
  if (data) d["requestData"] = *data;
  send_text(tds::to_json_text(json::object{{"op", REQUEST}, {"d", d}}));
  for (;;) {
    auto message = receive();
    // Responses are matched by id, compared as a JSON string such as "1". A response with another
    // id, or a message with any other op except an event, is dropped.
    const auto op = message.at("op").as_int64();
    if (op == REQUEST_RESPONSE && message.at("d").at("requestId") == json::value(id))
      return message.at("d").as_object();
    if (op == EVENT) events_.push_back(message.at("d").as_object());
  }
}

void WsTestClient::send_text(const std::string& text) {
  // The mode stays set on the stream, so each send sets its own; otherwise a text after
  // send_binary() would go out as binary.
  ws_.text(true);
  run([&](auto handler) { ws_.async_write(asio::buffer(text), handler); }, TIMEOUT);
}

void WsTestClient::send_binary(const std::string& bytes) {
  ws_.binary(true);
  run([&](auto handler) { ws_.async_write(asio::buffer(bytes), handler); }, TIMEOUT);
}

std::string WsTestClient::receive_text() {
  beast::flat_buffer buffer;
  run([&](auto handler) { ws_.async_read(buffer, handler); }, TIMEOUT);
  return beast::buffers_to_string(buffer.data());
}

json::object WsTestClient::receive() {
  return json::parse(receive_text()).as_object();
}

// Messages before the close are discarded. Timeout is no system_error, so it passes through the
// catch, as do errors other than a proper close, which are rethrown.
websocket::close_reason WsTestClient::wait_close() {
  for (;;) {
    try {
      receive_text();
    } catch (const boost::system::system_error& e) {
      if (e.code() == websocket::error::closed) return ws_.reason();
      throw;
    }
  }
}

std::optional<std::string> WsTestClient::receive_within(std::chrono::milliseconds wait) {
  beast::flat_buffer buffer;
  try {
    // Only the time-out becomes nullopt; a closed connection still throws.
    run([&](auto handler) { ws_.async_read(buffer, handler); }, wait);
  } catch (const Timeout&) {
    return std::nullopt;
  }
  return beast::buffers_to_string(buffer.data());
}

}  // namespace obs_sim_test
