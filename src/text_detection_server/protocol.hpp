#pragma once

#include <boost/json/object.hpp>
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

/// The requests a client can make, in the order their names are matched.
enum class RequestName {
  GET_WINDOWS,
  SELECT_WINDOW,
  START_DETECTOR,
  STOP_DETECTOR,
  GET_SCREENSHOT
};

/// One request as read from a client message.
struct Request {
  RequestName name;
  std::string window;  ///< "data"."window" of "select_window"; empty otherwise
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
/// is not one of the request names (compared exactly); throws ProtocolError when the payload is
/// not a JSON object with a "name", or when "select_window" lacks an object "data" holding a
/// string "window".
std::optional<Request> read_request(const ClientMessage& message);

}  // namespace tds
