#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tds {

/// A request that OBS answered with a failed status.
class ObsRequestError : public std::runtime_error {
 public:
  ObsRequestError(const std::string& request_type, int code, std::string comment);
  int code() const { return code_; }
  const std::string& comment() const { return comment_; }

 private:
  int code_;
  std::string comment_;
};

/// Parses the text of one obs-websocket message. Throws when it is not a JSON object.
boost::json::object parse_obs_message(std::string_view text);

/// The Identify message that answers `hello`: rpcVersion 1, the authentication string for
/// `password` when the Hello asks for one, and no event subscriptions. Throws when `hello` is not
/// a well-formed Hello.
boost::json::object identify_message(const boost::json::object& hello, std::string_view password);

/// Throws unless `message` is an Identified message.
void expect_identified(const boost::json::object& message);

/// The Request message for `type` with `request_id`; "requestData" only when `data` has members.
boost::json::object request_message(std::string_view type, std::string_view request_id,
                                    boost::json::object data);

/// The "responseData" of `message` when it answers the request `request_id` (empty when the
/// answer has none); nothing when it is any other message (an event, another request's answer).
/// Throws ObsRequestError when the answer reports a failure, and std::runtime_error when it
/// carries no well-formed status.
std::optional<boost::json::object> request_response_data(boost::json::object& message,
                                                         std::string_view request_id,
                                                         std::string_view request_type);

/// The requestId of `message` when it is the answer to a request; empty for any other message.
std::string_view answered_request_id(const boost::json::object& message);

}  // namespace tds
