/*
 * Builds the messages sent to OBS and checks those received, without any state or input and output
 * of its own. Each message is an object with a number "op" for its type and an object "d" for its
 * content. The opening uses identify_message and then expect_identified. After that,
 * request_message makes a request, answered_request_id tells which request a message answers, and
 * request_response_data takes the result out. Lookups return null for a missing or mistyped
 * member, so malformed input ends in an error that names the fault.
 */
#include "obs/obs_messages.hpp"

#include "common/json_read.hpp"
#include "common/json_text.hpp"
#include "common/obs_websocket.hpp"
#include "obs/obs_auth.hpp"

namespace tds {
namespace {

namespace json = boost::json;

using namespace obs_websocket;

// A missing "op", or one that is not a signed integer (2.0 is a double), gives -1, which matches
// no message type.
std::int64_t op_of(const json::object& message) {
  const auto* op = message.if_contains("op");
  return op != nullptr && op->is_int64() ? op->as_int64() : -1;
}

// How a message's "op" reads in a fault's words.
std::string op_text(const json::object& message) {
  const std::int64_t op = op_of(message);
  return op < 0 ? "no integer op" : "op " + std::to_string(op);
}

// Null means either missing or of another type, so callers need just one check.
const json::object* object_member(const json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  return member != nullptr ? member->if_object() : nullptr;
}

const json::string* string_member(const json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  return member != nullptr ? member->if_string() : nullptr;
}

}  // namespace

// With code 600 and comment "No source" the text ends in "failed with code 600: No source";
// without a comment it stops after the code. The base class reads `comment` before it is moved
// into comment_.
ObsRequestError::ObsRequestError(const std::string& request_type, int code, std::string comment)
    : std::runtime_error("OBS request " + request_type + " failed with code " +
                         std::to_string(code) + (comment.empty() ? std::string() : ": " + comment)),
      code_(code),
      comment_(std::move(comment)) {}

json::object parse_obs_message(std::string_view text) {
  boost::system::error_code ec;
  json::value message = read_json(text, ec);
  if (ec) throw std::runtime_error("OBS sent a message that is not JSON (" + ec.message() + ")");
  if (!message.is_object())
    throw std::runtime_error("OBS sent a message that is not a JSON object");
  // Moves the object out of the value, which spares a copy of a large message.
  return std::move(message.as_object());
}

json::object identify_message(const json::object& hello, std::string_view password) {
  const auto malformed = [](const std::string& what) {
    return std::runtime_error("OBS's Hello is malformed: " + what);
  };
  if (op_of(hello) != HELLO) throw malformed(op_text(hello) + " where Hello has op 0");
  const json::object* d = object_member(hello, "d");
  if (d == nullptr) throw malformed("no object \"d\"");

  json::object identify;
  identify["rpcVersion"] = RPC_VERSION;
  // Without this member no password is needed and `password` goes unused. When it is there but
  // lacks its two strings, even as a null, the Hello is refused rather than answered without
  // authentication.
  if (const auto* auth = d->if_contains("authentication")) {
    const json::object* fields = auth->if_object();
    const json::string* challenge = fields ? string_member(*fields, "challenge") : nullptr;
    const json::string* salt = fields ? string_member(*fields, "salt") : nullptr;
    if (challenge == nullptr || salt == nullptr)
      throw malformed("\"authentication\" without a text \"challenge\" and \"salt\"");
    identify["authentication"] = obs_authentication(password, *salt, *challenge);
  }
  // Stated outright, because OBS sends events by default when the field is left out.
  identify["eventSubscriptions"] = obs_websocket::EVENT_NONE;
  json::object message;
  message["op"] = static_cast<std::int64_t>(IDENTIFY);
  message["d"] = std::move(identify);
  return message;
}

// A refused password normally doesn't get this far: OBS closes the connection, and the read before
// this call throws.
void expect_identified(const json::object& message) {
  if (op_of(message) != IDENTIFIED)
    throw std::runtime_error("OBS answered Identify with " + op_text(message) +
                             " where Identified has op 2");
}

json::object request_message(std::string_view type, std::string_view request_id,
                             json::object data) {
  json::object d;
  d["requestType"] = type;
  d["requestId"] = request_id;
  // An empty object counts as no data, so the field is left out.
  if (!data.empty()) d["requestData"] = std::move(data);
  json::object message;
  message["op"] = static_cast<std::int64_t>(REQUEST);
  message["d"] = std::move(d);
  return message;
}

// Takes the answer as non-const because the response data is moved out of it; the answer should
// not be read for that data afterwards.
json::object request_response_data(json::object& answer, std::string_view request_type) {
  // contains() comes first because operator[] would insert a null "d" when there is none.
  json::object* d = answer.contains("d") ? answer["d"].if_object() : nullptr;
  const json::object* status = d ? object_member(*d, "requestStatus") : nullptr;
  const auto* result = status ? status->if_contains("result") : nullptr;
  // Without a boolean result nobody can tell success from failure, so this is a plain
  // runtime_error and not an ObsRequestError.
  if (result == nullptr || !result->is_bool())
    throw std::runtime_error("OBS's answer to " + std::string(request_type) +
                             " lacks requestStatus.result");
  // A missing or non-integer code becomes -1 and a missing comment an empty string, so the failure
  // is still reported as OBS's own.
  if (!result->get_bool()) {
    const auto* code = status->if_contains("code");
    const json::string* comment = string_member(*status, "comment");
    throw ObsRequestError(
        std::string(request_type),
        code != nullptr && code->is_int64() ? static_cast<int>(code->get_int64()) : -1,
        comment != nullptr ? std::string(*comment) : std::string());
  }
  // Missing data and data that is not an object both give an empty object.
  auto* response_data = d->if_contains("responseData");
  if (response_data != nullptr && response_data->is_object())
    return std::move(response_data->as_object());
  return json::object{};
}

// Gives nothing for other messages, such as events, but an empty id for an answer without a text
// id. The difference matters to the reader: it skips the first, while the second matches no
// request and ends the connection. The view points into `message` and lasts only as long as that
// stays unmoved and unchanged.
std::optional<std::string_view> answered_request_id(const json::object& message) {
  if (op_of(message) != REQUEST_RESPONSE) return std::nullopt;
  const auto* d = object_member(message, "d");
  const auto* id = d != nullptr ? string_member(*d, "requestId") : nullptr;
  return id != nullptr ? std::string_view(*id) : std::string_view{};
}

// The reference points into `data`, which must outlive it. Kinds are compared exactly, so an int64
// does not pass where a double is asked for.
const json::value& answer_member(const json::object& data, std::string_view request_type,
                                 std::string_view key, json::kind kind) {
  const auto* member = data.if_contains(key);
  if (member != nullptr && member->kind() == kind) return *member;
  const std::string answer = "OBS's answer to " + std::string(request_type);
  if (member == nullptr) throw std::runtime_error(answer + " lacks " + std::string(key));
  // Kinds other than these three get the general words, as in "that is not of the right kind".
  const std::string_view kind_name = kind == json::kind::array    ? "an array"
                                     : kind == json::kind::object ? "an object"
                                     : kind == json::kind::string ? "a string"
                                                                  : "of the right kind";
  throw std::runtime_error(answer + " has " + std::string(key) + " that is not " +
                           std::string(kind_name));
}

}  // namespace tds
