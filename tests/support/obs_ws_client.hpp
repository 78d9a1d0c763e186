#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/ws_client.hpp"

namespace tds::testing {

/// A plain obs-websocket client for tests, written from the protocol's description on WsClient:
/// each call blocks until done and throws after a generous time-out or when the connection ends.
class ObsWsClient : public WsClient {
 public:
  /// Connects to 127.0.0.1:`port` and completes the WebSocket handshake, offering
  /// `subprotocol` unless it is empty. Reads the Hello.
  explicit ObsWsClient(int port, const std::string& subprotocol = "obswebsocket.json");

  /// The Hello's data.
  const boost::json::object& hello() const { return hello_; }

  /// Sends Identify: rpcVersion 1, the authentication string for `password` when given, and
  /// `subscriptions` when given. Returns the Identified data; throws if the server closes.
  boost::json::object identify(const std::optional<std::string>& password,
                               std::optional<std::int64_t> subscriptions = std::nullopt);

  /// Sends a Request and returns its RequestResponse data; events that arrive meanwhile are kept
  /// in `events()`. `data` is left out when absent.
  boost::json::object request(
      const std::string& type,
      const std::optional<boost::json::object>& data = boost::json::object{});

  std::vector<boost::json::object>& events() { return events_; }

 private:
  boost::json::object receive_object();

  boost::json::object hello_;
  std::vector<boost::json::object> events_;
  int next_request_id_ = 1;
};

/// base64(sha256(base64(sha256(password + salt)) + challenge)), computed here on its own.
std::string auth_response(const std::string& password, const std::string& salt,
                          const std::string& challenge);

}  // namespace tds::testing
