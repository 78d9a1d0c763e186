#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace obs_sim {

/// A request that fails: its status code and comment.
struct RequestError {
  int code;
  std::string comment;
};

/// The fields of a request's "requestData", checked as obs-websocket checks them. Each getter
/// throws RequestError with obs-websocket's code and comment for a missing or unusable field.
class RequestFields {
 public:
  /// `data` is the request's "requestData", nullptr when it has none.
  explicit RequestFields(const boost::json::value* data) : data_(data) {}

  /// True if the field is there and not null.
  bool contains(std::string_view key) const;

  std::string string(std::string_view key, bool allow_empty = false) const;
  std::optional<std::string> optional_string(std::string_view key) const;
  /// A number within [min, max]; std::nullopt when the field is absent.
  std::optional<double> optional_number(std::string_view key, double min, double max) const;
  std::optional<bool> optional_bool(std::string_view key) const;
  std::optional<boost::json::object> optional_object(std::string_view key) const;

 private:
  const boost::json::value& field(std::string_view key) const;

  const boost::json::value* data_;
};

}  // namespace obs_sim
