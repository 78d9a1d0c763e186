#pragma once

#include <boost/json/kind.hpp>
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

/// Parses the text of one obs-websocket message. Throws "OBS sent a message that is not JSON (...)"
/// or "... not a JSON object" when it is neither.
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

/// The "responseData" of `answer`, OBS's answer to a request of `request_type` (empty when it has
/// none). Throws ObsRequestError when the answer reports a failure, and std::runtime_error when it
/// carries no well-formed status.
boost::json::object request_response_data(boost::json::object& answer,
                                          std::string_view request_type);

/// The requestId of `message` when it is a RequestResponse (empty when it has none); nothing for
/// any other message.
std::optional<std::string_view> answered_request_id(const boost::json::object& message);

/// Member `key` of `data`, the response data of `request_type`, which must be of `kind`; throws
/// "OBS's answer to GetSourceScreenshot lacks imageData" when it is missing, and "... has imageData
/// that is not a string" when it is of another kind.
const boost::json::value& answer_member(const boost::json::object& data,
                                        std::string_view request_type, std::string_view key,
                                        boost::json::kind kind);

}  // namespace tds
