/*
 * Builds and takes apart obs-websocket's JSON messages without touching a socket. Each has a
 * number "op" for its kind and an object "d" for its content; the helpers read both without
 * throwing, and the public functions decide whether a mismatch is an error or just another
 * message. The opening runs from Hello through identify_message() to expect_identified(); after
 * it, request_message() and request_response_data() are paired by requestId.
 */
#include "obs/obs_messages.hpp"

#include <boost/json/parse.hpp>

#include "common/json_text.hpp"
#include "obs/obs_auth.hpp"

namespace tds {
namespace {

namespace json = boost::json;

constexpr int kRpcVersion = 1;

enum OpCode : std::int64_t {
  HELLO = 0,
  IDENTIFY = 1,
  IDENTIFIED = 2,
  REQUEST = 6,
  REQUEST_RESPONSE = 7
};

// Gives -1, which no OpCode uses, when "op" is missing or not a signed integer, so callers need
// one comparison: 7 is accepted, while 7.0 parses as a double and yields -1.
std::int64_t op_of(const json::object& message) {
  const auto* op = message.if_contains("op");
  return op != nullptr && op->is_int64() ? op->as_int64() : -1;
}

// Null means missing or of another type. The pointer leads into `object` and is good only while
// that lives unchanged.
const json::object* object_member(const json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  return member != nullptr ? member->if_object() : nullptr;
}

const json::string* string_member(const json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  return member != nullptr ? member->if_string() : nullptr;
}

}  // namespace

// Code 600 with comment "No source" ends the text in "failed with code 600: No source"; an empty
// comment drops the colon too. The base is built first, so `comment` is still intact when the text
// reads it.
ObsRequestError::ObsRequestError(const std::string& request_type, int code, std::string comment)
    : std::runtime_error("OBS request " + request_type + " failed with code " +
                         std::to_string(code) + (comment.empty() ? std::string() : ": " + comment)),
      code_(code),
      comment_(std::move(comment)) {}

// Malformed text makes json::parse itself throw; the check below catches valid JSON of another
// kind, such as an array.
json::object parse_obs_message(std::string_view text) {
  json::value message = json::parse(text);
  if (!message.is_object())
    throw std::runtime_error("OBS sent a message that is not a JSON object");
  return std::move(message.as_object());
}

json::object identify_message(const json::object& hello, std::string_view password) {
  const json::object* d = object_member(hello, "d");
  if (op_of(hello) != HELLO || d == nullptr)
    throw std::runtime_error("OBS: expected Hello, got " + to_json_text(hello));

  json::object identify;
  identify["rpcVersion"] = kRpcVersion;
  // The mere presence of "authentication" means a password is wanted; without it `password` goes
  // unused. A value that is not an object leaves both pointers null and is rejected like a missing
  // field.
  if (const auto* auth = d->if_contains("authentication")) {
    const json::object* fields = auth->if_object();
    const json::string* challenge = fields ? string_member(*fields, "challenge") : nullptr;
    const json::string* salt = fields ? string_member(*fields, "salt") : nullptr;
    if (challenge == nullptr || salt == nullptr)
      throw std::runtime_error("OBS: Hello with a malformed authentication request");
    identify["authentication"] = obs_authentication(password, *salt, *challenge);
  }
  // The value is a bit mask of event categories, and 0 selects none.
  identify["eventSubscriptions"] = 0;
  json::object message;
  message["op"] = static_cast<std::int64_t>(IDENTIFY);
  message["d"] = std::move(identify);
  return message;
}

void expect_identified(const json::object& message) {
  if (op_of(message) != IDENTIFIED)
    throw std::runtime_error("OBS: expected Identified, got " + to_json_text(message));
}

json::object request_message(std::string_view type, std::string_view request_id,
                             json::object data) {
  json::object d;
  d["requestType"] = type;
  d["requestId"] = request_id;
  if (!data.empty()) d["requestData"] = std::move(data);
  json::object message;
  message["op"] = static_cast<std::int64_t>(REQUEST);
  message["d"] = std::move(d);
  return message;
}

// Has three outcomes: nothing for a message that isn't this answer, so a caller can read on; an
// exception for a failed or malformed answer; otherwise the data, possibly an empty object. The
// data is moved out, so `message` is spent afterwards.
std::optional<json::object> request_response_data(json::object& message,
                                                  std::string_view request_id,
                                                  std::string_view request_type) {
  if (op_of(message) != REQUEST_RESPONSE) return std::nullopt;
  auto* response = message.if_contains("d");
  if (response == nullptr || !response->is_object()) return std::nullopt;
  json::object& d = response->as_object();
  const json::string* answer_id = string_member(d, "requestId");
  if (answer_id == nullptr || *answer_id != request_id) return std::nullopt;

  const json::object* status = object_member(d, "requestStatus");
  const auto* result = status ? status->if_contains("result") : nullptr;
  // The id already matched, so a missing status can't belong to someone else's message and is an
  // error.
  if (result == nullptr || !result->is_bool())
    throw std::runtime_error("OBS: answer to " + std::string(request_type) +
                             " without a request status");
  if (!result->get_bool()) {
    const auto* code = status->if_contains("code");
    const json::string* comment = string_member(*status, "comment");
    // A missing or non-integer code is reported as -1 and a missing comment as empty, so the
    // failure still arrives as ObsRequestError.
    throw ObsRequestError(
        std::string(request_type),
        code != nullptr && code->is_int64() ? static_cast<int>(code->get_int64()) : -1,
        comment != nullptr ? std::string(*comment) : std::string());
  }
  auto* response_data = d.if_contains("responseData");
  if (response_data != nullptr && response_data->is_object())
    return std::move(response_data->as_object());
  // An empty object means success without data, unlike the nullopt above.
  return json::object{};
}

}  // namespace tds

namespace tds {

// The view points into `message`: use it before the message is moved or changed. A malformed
// answer gives the same empty view as an event.
std::string_view answered_request_id(const boost::json::object& message) {
  if (op_of(message) != REQUEST_RESPONSE) return {};
  const auto* d = object_member(message, "d");
  const auto* id = d != nullptr ? string_member(*d, "requestId") : nullptr;
  return id != nullptr ? std::string_view(*id) : std::string_view{};
}

}  // namespace tds
