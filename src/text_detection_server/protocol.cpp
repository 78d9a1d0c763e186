/*
 * Builds outgoing messages around one shared envelope and reads incoming ones in two steps:
 * read_request checks the envelope, and window_of then checks the data of a request that needs a
 * window. Unusable input surfaces as ProtocolError, except for a name that is not text.
 */
#include "text_detection_server/protocol.hpp"

#include <boost/json/value.hpp>
#include <stdexcept>

#include "common/json_read.hpp"
#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace tds {
namespace {

// The text of one outgoing message: {"type": ..., "name": ..., "data": {...}}.
std::string message(std::string_view type, std::string_view name, boost::json::object data) {
  boost::json::object envelope;
  envelope["type"] = type;
  envelope["name"] = name;
  envelope["data"] = std::move(data);
  return to_json_text(envelope);
}

}  // namespace

std::string event(std::string_view name, boost::json::object data) {
  return message("event", name, std::move(data));
}

std::string response(std::string_view name, boost::json::object data) {
  return message("response", name, std::move(data));
}

std::optional<Request> read_request(const ClientMessage& message) {
  std::string text = message.payload;
  if (message.binary) {
    try {
      text = to_utf8(message.payload);
    } catch (const std::invalid_argument& e) {
      // Rethrown as the type that callers expect for every unreadable message.
      throw ProtocolError(e.what());
    }
  }
  boost::system::error_code ec;
  const boost::json::value value = read_json(text, ec);
  if (ec) throw ProtocolError("message is not JSON: " + ec.message());
  const boost::json::object* object = value.if_object();
  if (!object) throw ProtocolError("message is not a JSON object");
  const boost::json::value* name = object->if_contains("name");
  if (!name) throw ProtocolError("message has no \"name\"");
  const boost::json::string* name_text = name->if_string();
  // A name such as 5 yields nothing, while a missing name has already thrown above.
  if (!name_text) return std::nullopt;
  const boost::json::value* data = object->if_contains("data");
  // Both members are copied, since the pointers lead into the local parsed value. Absent data is
  // accepted here and becomes null.
  return Request{std::string(*name_text), data ? *data : boost::json::value()};
}

std::string window_of(const Request& request) {
  // Null data is no object either, so a request sent without data fails with the same error as one
  // whose data is a number.
  const boost::json::object* data = request.data.if_object();
  if (!data) throw ProtocolError(request.name + " without an object \"data\"");
  const boost::json::value* window = data->if_contains("window");
  if (!window) throw ProtocolError(request.name + " without \"window\"");
  if (!window->is_string()) throw ProtocolError(request.name + " with a \"window\" not a string");
  return std::string(window->get_string());
}

}  // namespace tds
