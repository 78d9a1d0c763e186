#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tds {

/// The text of a message the service sends of its own accord:
/// {"type": "event", "name": ..., "data": {...}}.
std::string event(std::string_view name, boost::json::object data = {});
/// The text of the answer to the request named `name`, with "type" "response".
std::string response(std::string_view name, boost::json::object data = {});

/// One request as read from a client message.
struct Request {
  std::string name;         ///< "name", as sent
  boost::json::value data;  ///< "data"; null when absent
};

/// One message received from the client: its payload and whether it came as a binary message.
struct ClientMessage {
  std::string payload;
  bool binary = false;
};

/// A client message that cannot be read as a request; it ends the connection.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads a request. Binary payloads are JSON text in UTF-8, UTF-16 or UTF-32, recognised by a
/// byte-order mark or by the zero bytes among the first four bytes. Returns nothing when "name"
/// is not text; throws ProtocolError when the payload is not a JSON object with a "name".
std::optional<Request> read_request(const ClientMessage& message);

/// "data"."window" of a request; throws ProtocolError unless "data" is an object holding a string
/// "window".
std::string window_of(const Request& request);

}  // namespace tds
