#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "json_lines_file.hpp"

namespace obs_sim {

/// One line per request received: {"t", "wall", "requestType", "requestId", "requestData",
/// "code", "answer_us"}, where "answer_us" is the time from receiving the request to having its
/// answer ready to send, in microseconds.
class RequestLog {
 public:
  explicit RequestLog(const std::string& path) : file_(path) {}

  void record(double t, const boost::json::value& request_type,
              const boost::json::value& request_id, const boost::json::value& request_data,
              int code, std::int64_t answer_us);

 private:
  JsonLinesFile file_;
};

}  // namespace obs_sim
