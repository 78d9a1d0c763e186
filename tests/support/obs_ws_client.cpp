/*
 * Speaks the client side of obs-websocket in a fixed order over the blocking WsClient. The
 * constructor consumes the Hello and keeps its data, identify() answers with the salt and
 * challenge found there, and request() then sends one request at a time and reads on until its
 * response comes. They share one incoming stream, so a message read by one call is gone for the
 * next.
 */
#include "support/obs_ws_client.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "common/base64.hpp"
#include "common/json_text.hpp"
#include "common/obs_websocket.hpp"

namespace tds::testing {

using namespace tds::obs_websocket;
namespace json = boost::json;

namespace {

std::string sha256_base64(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets `size` to the digest's real length, 32 bytes for SHA-256, so the unused rest
  // of the buffer stays out of the encoding.
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return tds::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace

std::string auth_response(const std::string& password, const std::string& salt,
                          const std::string& challenge) {
  // The inner digest enters the outer hash as base64 text, not as its 32 raw bytes.
  return sha256_base64(sha256_base64(password + salt) + challenge);
}

ObsWsClient::ObsWsClient(int port, const std::string& subprotocol)
    : WsClient(port, std::nullopt, 20s, "127.0.0.1", subprotocol) {
  const auto message = receive_object();
  if (message.at("op").as_int64() != HELLO)
    throw std::runtime_error("the first message is no Hello");
  hello_ = message.at("d").as_object();
}

json::object ObsWsClient::receive_object() {
  return receive_json().as_object();
}

json::object ObsWsClient::identify(const std::optional<std::string>& password,
                                   std::optional<std::int64_t> subscriptions) {
  json::object data{{"rpcVersion", RPC_VERSION}};
  if (password) {
    // Throws when a password is given but the Hello carried no "authentication" member.
    const auto& auth = hello_.at("authentication").as_object();
    data["authentication"] = auth_response(*password, std::string(auth.at("salt").as_string()),
                                           std::string(auth.at("challenge").as_string()));
  }
  if (subscriptions) data["eventSubscriptions"] = *subscriptions;
  send_text(tds::to_json_text(json::object{{"op", IDENTIFY}, {"d", data}}));
  const auto message = receive_object();
  if (message.at("op").as_int64() != IDENTIFIED) throw std::runtime_error("no Identified");
  return message.at("d").as_object();
}

json::object ObsWsClient::request(const std::string& type,
                                  const std::optional<json::object>& data) {
  const std::string id = std::to_string(next_request_id_++);
  json::object d{{"requestType", type}, {"requestId", id}};
  if (data) d["requestData"] = *data;
  send_text(tds::to_json_text(json::object{{"op", REQUEST}, {"d", d}}));
  for (;;) {
    auto message = receive_object();
    const auto op = message.at("op").as_int64();
    // The id is compared as a JSON string, as it was sent. A response to another id is dropped,
    // while events are kept in order of arrival.
    if (op == REQUEST_RESPONSE && message.at("d").at("requestId") == json::value(id))
      return message.at("d").as_object();
    if (op == EVENT) events_.push_back(message.at("d").as_object());
  }
}

}  // namespace tds::testing
