/*
 * Plays the server's side of an obs-websocket session: each incoming message is turned into a
 * Reply that says what to send, delay, close or drop, and the sending is left to the caller. Until
 * identify has succeeded, on_text closes the session on everything else. After that, requests pass
 * through fault, which can replace the answer, and run_request, which calls the context's handler.
 * The request counters live in the ProtocolContext and are not reset by a new ObsProtocol; the
 * challenge, the identified flag and the subscriptions belong to the object.
 */
#include "protocol.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>

#include "auth.hpp"
#include "common/json_text.hpp"
#include "common/obs_websocket.hpp"

namespace obs_sim {
namespace {

namespace json = boost::json;

using namespace tds::obs_websocket;

// A WebSocket control frame carries at most 125 bytes, and the close code takes 2 of them.
constexpr std::size_t MAX_CLOSE_REASON = 123;  // what fits into a close frame

Reply close_with(std::uint16_t code, std::string reason) {
  if (reason.size() > MAX_CLOSE_REASON) reason.resize(MAX_CLOSE_REASON);
  Reply reply;
  reply.close = CloseFrame{code, std::move(reason)};
  return reply;
}

// Members in alphabetical order at every level, as obs-websocket writes them.
void sort_keys(json::value& value) {
  // Elements keep their order; only the objects inside them are sorted.
  if (value.is_array()) {
    for (auto& element : value.get_array()) sort_keys(element);
    return;
  }
  if (!value.is_object()) return;
  auto& object = value.get_object();
  std::vector<std::pair<std::string, json::value>> members;
  members.reserve(object.size());
  // Keys are copied and values moved out first, because clear() below destroys what the object
  // holds.
  for (auto& member : object) members.emplace_back(member.key(), std::move(member.value()));
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  object.clear();
  // A Boost.JSON object keeps the order of insertion, so refilling it in sorted order is what
  // fixes the order in the text.
  for (auto& [key, member] : members) {
    sort_keys(member);
    object.emplace(key, std::move(member));
  }
}

std::string message_text(std::int64_t op, json::object data) {
  json::value message = json::object{{"d", std::move(data)}, {"op", op}};
  sort_keys(message);
  return tds::to_json_text(message);
}

// A RequestResponse. A screenshot's data URL (base64, nothing in it to escape) is put into the
// text as it stands rather than passed through the writer character by character.
std::string response_text(json::object response) {
  auto* data = response.if_contains("responseData");
  auto* image = data && data->is_object() ? data->get_object().if_contains("imageData") : nullptr;
  if (!image || !image->is_string()) return message_text(REQUEST_RESPONSE, std::move(response));
  // The URL has to be copied before the member is emptied, and the member has to stay in place as
  // the spot to fill.
  const std::string url(image->get_string());
  *image = "";
  std::string text = message_text(REQUEST_RESPONSE, std::move(response));
  constexpr std::string_view EMPTY_IMAGE = R"("imageData": "")";
  // Inserts between the two quotes: the pattern has 15 characters, so a match at 100 puts the URL
  // at 114, before the closing quote. The pattern relies on to_json_text writing one space after
  // the colon.
  text.insert(text.find(EMPTY_IMAGE) + EMPTY_IMAGE.size() - 1, url);
  return text;
}

// Boost.JSON parses 5 as int64 and takes uint64 only for values beyond that range, so both kinds
// have to be accepted. 5.0 is a double and is refused.
bool is_unsigned(const json::value& v) {
  return v.is_uint64() || (v.is_int64() && v.get_int64() >= 0);
}

std::int64_t micros_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

const json::value NULL_VALUE;
const json::object EMPTY_OBJECT;

// The reference points into `o` or at the constant null, so it must not be kept longer than `o`.
const json::value& member_or_null(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v ? *v : NULL_VALUE;
}

}  // namespace

// The challenge is drawn once per object, because identify must check against the same one that
// hello sent.
ObsProtocol::ObsProtocol(ProtocolContext& context)
    : context_(context), challenge_(context.auth_required ? random_base64() : std::string{}) {}

std::string ObsProtocol::hello() const {
  json::object data{{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", RPC_VERSION}};
  // Leaving the member out tells the client that no password is needed.
  if (context_.auth_required)
    data["authentication"] = json::object{{"challenge", challenge_}, {"salt", context_.salt}};
  return message_text(HELLO, std::move(data));
}

Reply ObsProtocol::on_binary() const {
  return close_with(MESSAGE_DECODE_ERROR,
                    "Your session encoding is set to Json, but a binary message was received.");
}

Reply ObsProtocol::on_text(std::string_view text) {
  // With an error code, malformed JSON becomes a close frame instead of an exception.
  boost::system::error_code ec;
  const json::value message = json::parse(text, ec);
  if (ec) return close_with(MESSAGE_DECODE_ERROR, "Unable to decode Json: " + ec.message());
  if (!message.is_object())
    return close_with(MESSAGE_DECODE_ERROR, "You sent a non-object payload.");
  const auto& o = message.get_object();
  // Comes before the check of `op`, since messages of the old protocol have none and would get the
  // less helpful complaint.
  if (!identified_ && o.contains("request-type"))
    return close_with(UNSUPPORTED_RPC_VERSION,
                      "You appear to be attempting to connect with the pre-5.0.0 plugin protocol. "
                      "Check to make sure your client is updated.");
  const auto* op_value = o.if_contains("op");
  if (!op_value) return close_with(UNKNOWN_OP_CODE, "Your request is missing an `op`.");
  if (!op_value->is_number()) return close_with(UNKNOWN_OP_CODE, "Your `op` is not a number.");
  // Reading as double accepts every kind of JSON number; a fraction is cut off, so 6.5 counts as
  // 6.
  const auto op = static_cast<std::int64_t>(op_value->to_number<double>());
  const auto* data = o.if_contains("d");
  if (!data || data->is_null())
    return close_with(MISSING_DATA_FIELD, "Your payload is missing data (`d`).");
  if (!data->is_object())
    return close_with(INVALID_DATA_FIELD_TYPE, "Your payload's data (`d`) is not an object.");
  // Comes after the checks of `d`, so an unidentified client that leaves out `d` is told about
  // that first.
  if (!identified_ && op != IDENTIFY)
    return close_with(NOT_IDENTIFIED,
                      "You attempted to send a non-Identify message while not identified.");

  switch (op) {
    case IDENTIFY:
      if (identified_)
        return close_with(ALREADY_IDENTIFIED,
                          "You are already Identified with the obs-websocket server.");
      return identify(data->get_object());
    // Reached only once identified. It changes the subscriptions and doesn't ask for the password
    // again.
    case REIDENTIFY: {
      if (auto close = set_session_parameters(data->get_object()))
        return close_with(close->code, close->reason);
      Reply reply;
      reply.messages.push_back(message_text(IDENTIFIED, {{"negotiatedRpcVersion", RPC_VERSION}}));
      return reply;
    }
    case REQUEST:
      return request(data->get_object());
    case REQUEST_BATCH:
      return request_batch(data->get_object());
    default:
      return close_with(UNKNOWN_OP_CODE, "Unknown OpCode: " + std::to_string(op));
  }
}

Reply ObsProtocol::identify(const json::object& data) {
  if (context_.auth_required) {
    const auto* auth = data.if_contains("authentication");
    if (!auth)
      return close_with(AUTHENTICATION_FAILED,
                        "Your payload's data is missing an `authentication` string, however "
                        "authentication is required.");
    // The type is tested first, so that get_string is only called on a string.
    if (!auth->is_string() ||
        auth->get_string() != authentication_string(context_.password, context_.salt, challenge_))
      return close_with(AUTHENTICATION_FAILED, "Authentication failed.");
  }
  const auto* rpc = data.if_contains("rpcVersion");
  if (!rpc)
    return close_with(MISSING_DATA_FIELD, "Your payload's data is missing an `rpcVersion`.");
  if (!is_unsigned(*rpc))
    return close_with(INVALID_DATA_FIELD_TYPE, "Your `rpcVersion` is not an unsigned number.");
  if (rpc->to_number<std::int64_t>() != RPC_VERSION)
    return close_with(UNSUPPORTED_RPC_VERSION,
                      "Your requested RPC version is not supported by this server.");
  if (auto close = set_session_parameters(data)) return close_with(close->code, close->reason);
  // Set only after every check has passed, so a refused Identify leaves the session unidentified.
  identified_ = true;
  Reply reply;
  reply.messages.push_back(message_text(IDENTIFIED, {{"negotiatedRpcVersion", RPC_VERSION}}));
  return reply;
}

// Returns nothing on success and the reason to close otherwise. Without the member the
// subscriptions stay as they were, which lets a Reidentify leave them out.
std::optional<CloseFrame> ObsProtocol::set_session_parameters(const json::object& data) {
  if (const auto* subscriptions = data.if_contains("eventSubscriptions")) {
    if (!is_unsigned(*subscriptions))
      return CloseFrame{INVALID_DATA_FIELD_TYPE,
                        "Your `eventSubscriptions` is not an unsigned number."};
    subscriptions_ = subscriptions->to_number<std::int64_t>();
  }
  return std::nullopt;
}

// Counts the request and decides whether it is to fail. No value means carry on as usual; an empty
// Reply means that the client gets no answer. When several limits are passed, dropping comes
// before hanging, and hanging before garbage.
std::optional<Reply> ObsProtocol::fault() {
  const auto n = ++context_.requests_received;
  // The limit itself is still served: with 3, requests 1 to 3 are answered and the 4th is the
  // first to fail.
  const auto past = [n](const std::optional<std::int64_t>& limit) { return limit && n > *limit; };
  if (past(context_.faults.close_after)) {
    Reply reply;
    reply.drop = true;
    return reply;
  }
  if (past(context_.faults.hang_after)) return Reply{};
  if (past(context_.faults.garbage_after)) {
    Reply reply;
    reply.messages.push_back("}{ not json \x01");
    return reply;
  }
  return std::nullopt;
}

json::object ObsProtocol::run_request(const json::object& data, std::vector<Event>& events) {
  // A missing type is echoed as null, and one that isn't a string is echoed as it was sent.
  const auto& type = member_or_null(data, "requestType");
  RequestOutcome outcome;
  if (type.is_string()) {
    outcome = context_.handler.handle(type.get_string(), data.if_contains("requestData"));
  } else {
    outcome.code = MISSING_REQUEST_TYPE;
    outcome.comment = "Your request is missing a `requestType`";
  }
  json::object status{{"result", outcome.code == SUCCESS}, {"code", outcome.code}};
  if (!outcome.comment.empty()) status["comment"] = outcome.comment;
  json::object response{{"requestType", type}, {"requestStatus", std::move(status)}};
  // Left out when absent, which happens for the items of a batch.
  if (const auto* id = data.if_contains("requestId")) response["requestId"] = *id;
  if (outcome.data) response["responseData"] = std::move(*outcome.data);
  // Appended rather than assigned, so a batch gathers the events of all its requests in order.
  std::move(outcome.events.begin(), outcome.events.end(), std::back_inserter(events));
  return response;
}

Reply ObsProtocol::request(const json::object& data) {
  const auto start = std::chrono::steady_clock::now();
  // Runs before the check of `requestId`, so a request without one is counted too.
  if (auto faulty = fault()) return std::move(*faulty);
  if (!data.contains("requestId"))
    return close_with(MISSING_DATA_FIELD, "Your payload data is missing a `requestId`.");
  Reply reply;
  auto response = run_request(data, reply.events);
  // Read now, because the response is moved away on the next line.
  const int code = static_cast<int>(response.at("requestStatus").at("code").to_number<int>());
  reply.messages.push_back(response_text(std::move(response)));
  const auto& faults = context_.faults;
  const auto& type = member_or_null(data, "requestType");
  // Without a type, late_answer is compared with the count of all requests; with one, only
  // requests of that type are counted, so 2 picks the second of them. The increment comes last in
  // the condition so that other types don't advance it.
  const bool late = faults.late_answer_type.empty()
                        ? faults.late_answer == context_.requests_received
                        : type.is_string() && type.get_string() == faults.late_answer_type &&
                              faults.late_answer == ++context_.late_answer_candidates;
  if (late) reply.delay = faults.late_answer_seconds;
  // The logged time covers the handling only; the delay is just noted in the reply and not waited
  // for here.
  context_.request_log.record(context_.clock.now(), member_or_null(data, "requestType"),
                              data.at("requestId"), member_or_null(data, "requestData"), code,
                              micros_since(start));
  return reply;
}

Reply ObsProtocol::request_batch(const json::object& data) {
  // A batch counts as one request, however many it holds.
  if (auto faulty = fault()) return std::move(*faulty);
  if (!data.contains("requestId"))
    return close_with(MISSING_DATA_FIELD, "Your payload data is missing a `requestId`.");
  const auto* requests = data.if_contains("requests");
  if (!requests)
    return close_with(MISSING_DATA_FIELD, "Your payload data is missing a `requests`.");
  if (!requests->is_array())
    return close_with(INVALID_DATA_FIELD_TYPE, "Your `requests` is not an array.");
  const auto* halt = data.if_contains("haltOnFailure");
  const bool halt_on_failure = halt && halt->is_bool() && halt->get_bool();

  Reply reply;
  json::array results;
  for (const auto& item : requests->get_array()) {
    const auto start = std::chrono::steady_clock::now();
    // An item that isn't an object runs as an empty request and fails for want of a type, so the
    // results still line up with the requests.
    const json::object& request = item.is_object() ? item.get_object() : EMPTY_OBJECT;
    auto result = run_request(request, reply.events);
    const int code = static_cast<int>(result.at("requestStatus").at("code").to_number<int>());
    context_.request_log.record(context_.clock.now(), member_or_null(request, "requestType"),
                                member_or_null(request, "requestId"),
                                member_or_null(request, "requestData"), code, micros_since(start));
    results.push_back(std::move(result));
    // The failed result is already stored, so the client sees where the batch stopped; the
    // requests after it are not run and have no result.
    if (halt_on_failure && code != SUCCESS) break;
  }
  reply.messages.push_back(
      message_text(REQUEST_BATCH_RESPONSE,
                   {{"requestId", data.at("requestId")}, {"results", std::move(results)}}));
  return reply;
}

// Builds the message for an event that a Reply carries as data; request and request_batch leave
// that step to their caller.
std::string event_text(const Event& event) {
  return message_text(
      EVENT, {{"eventType", event.type}, {"eventIntent", event.intent}, {"eventData", event.data}});
}

}  // namespace obs_sim
