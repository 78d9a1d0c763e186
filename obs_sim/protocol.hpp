#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "request_handler.hpp"
#include "request_log.hpp"
#include "scenario.hpp"

namespace obs_sim {

/// What every connection shares: authentication, the request handler, the request log and the
/// process-wide request count that the faults look at.
struct ProtocolContext {
  bool auth_required = false;
  std::string password;
  std::string salt;  ///< the same for every connection of the process
  RequestHandler& handler;
  RequestLog& request_log;
  const SceneClock& clock;
  Faults faults;
  std::int64_t requests_received = 0;
  std::int64_t late_answer_candidates = 0;  ///< requests of the late answer's type
};

/// A WebSocket close frame.
struct CloseFrame {
  std::uint16_t code;
  std::string reason;
};

/// What the server does after a message: send `messages`, then close with `close` or drop the
/// connection without a close frame; `events` go to every subscribed client.
struct Reply {
  std::vector<std::string> messages;
  std::vector<Event> events;
  std::optional<CloseFrame> close;
  bool drop = false;
  double delay = 0;  ///< seconds before `messages` go out; later replies don't wait for them
};

/// One client's obs-websocket 5 session, without the I/O: Hello, Identify, Reidentify, Request
/// and RequestBatch, with obs-websocket's close codes and texts.
class ObsProtocol {
 public:
  /// Draws a new challenge for this connection.
  explicit ObsProtocol(ProtocolContext& context);

  /// The Hello message (op 0) that opens the session.
  std::string hello() const;
  Reply on_text(std::string_view text);
  Reply on_binary() const;

  bool identified() const { return identified_; }
  /// True if the client, identified, has subscribed to events of `intent`.
  bool wants(std::int64_t intent) const { return identified_ && (subscriptions_ & intent) != 0; }

 private:
  Reply identify(const boost::json::object& data);
  std::optional<CloseFrame> set_session_parameters(const boost::json::object& data);
  Reply request(const boost::json::object& data);
  Reply request_batch(const boost::json::object& data);
  /// Carries out one request and logs it; the RequestResponse data (or a batch result).
  boost::json::object run_request(const boost::json::object& data, std::vector<Event>& events);
  std::optional<Reply> fault();

  ProtocolContext& context_;
  std::string challenge_;
  bool identified_ = false;
  std::int64_t subscriptions_ = EVENT_ALL;
};

/// An event message (op 5).
std::string event_text(const Event& event);

}  // namespace obs_sim
