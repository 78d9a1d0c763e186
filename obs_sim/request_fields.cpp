/*
 * Reads typed values out of a request's data and turns each unusable one into a RequestError. The
 * required path goes through field(), which throws for absent data or an absent field, and then
 * checks the type. The optional getters ask contains() first and return std::nullopt when it says
 * no, so they reach field() only when it will succeed.
 */
#include "request_fields.hpp"

#include "common/obs_websocket.hpp"

namespace obs_sim {
namespace {
using namespace tds::obs_websocket;

std::string field_comment(std::string_view key, std::string_view rest) {
  return "The field value of `" + std::string(key) + "` " + std::string(rest);
}

}  // namespace

// Non-object data counts as having no fields, so the optional getters treat it as absent instead
// of throwing. A JSON null counts as an absent field too.
bool RequestFields::contains(std::string_view key) const {
  if (!data_ || !data_->is_object()) return false;
  const auto* value = data_->get_object().if_contains(key);
  return value && !value->is_null();
}

const boost::json::value& RequestFields::field(std::string_view key) const {
  if (!data_ || !data_->is_object())
    throw RequestError{MISSING_REQUEST_DATA,
                       "Your request data is missing or invalid (non-object)"};
  if (!contains(key))
    throw RequestError{MISSING_REQUEST_FIELD,
                       "Your request is missing the `" + std::string(key) + "` field."};
  return data_->get_object().at(key);
}

std::string RequestFields::string(std::string_view key, bool allow_empty) const {
  const auto& value = field(key);
  if (!value.is_string())
    throw RequestError{INVALID_REQUEST_FIELD_TYPE, field_comment(key, "must be a string.")};
  if (value.get_string().empty() && !allow_empty)
    throw RequestError{REQUEST_FIELD_EMPTY, field_comment(key, "must not be empty.")};
  return std::string(value.get_string());
}

// An empty string that is present still throws, because string() is called with allow_empty left
// at false.
std::optional<std::string> RequestFields::optional_string(std::string_view key) const {
  if (!contains(key)) return std::nullopt;
  return string(key);
}

// Both bounds are inclusive, and integers are accepted as well as doubles. std::to_string writes
// six decimals, so a minimum of 8 appears as `8.000000` in the comment.
std::optional<double> RequestFields::optional_number(std::string_view key, double min,
                                                     double max) const {
  if (!contains(key)) return std::nullopt;
  const auto& value = field(key);
  if (!value.is_number())
    throw RequestError{INVALID_REQUEST_FIELD_TYPE, field_comment(key, "must be a number.")};
  const double number = value.to_number<double>();
  if (number < min)
    throw RequestError{REQUEST_FIELD_OUT_OF_RANGE,
                       field_comment(key, "is below the minimum of `" + std::to_string(min) + "`")};
  if (number > max)
    throw RequestError{REQUEST_FIELD_OUT_OF_RANGE,
                       field_comment(key, "is above the maximum of `" + std::to_string(max) + "`")};
  return number;
}

std::optional<bool> RequestFields::optional_bool(std::string_view key) const {
  if (!contains(key)) return std::nullopt;
  const auto& value = field(key);
  if (!value.is_bool())
    throw RequestError{INVALID_REQUEST_FIELD_TYPE, field_comment(key, "must be boolean.")};
  return value.get_bool();
}

std::optional<boost::json::object> RequestFields::optional_object(std::string_view key) const {
  if (!contains(key)) return std::nullopt;
  const auto& value = field(key);
  if (!value.is_object())
    throw RequestError{INVALID_REQUEST_FIELD_TYPE, field_comment(key, "must be an object.")};
  // The object is copied out, so the caller may move from or change the result without touching
  // the request.
  return value.get_object();
}

}  // namespace obs_sim
