// obs-websocket messages as the request client reads them: parsing, the Hello, and matching an
// answer to a request. Failures must be ordinary exceptions.
#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "obs/obs_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  boost::json::object message;
  try {
    message = tds::parse_obs_message(text);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    const boost::json::object identify = tds::identify_message(message, "supersecretpassword");
    if (!identify.contains("d")) __builtin_trap();
  } catch (const std::exception&) {
  }
  try {
    tds::expect_identified(message);
  } catch (const std::exception&) {
  }
  try {
    if (tds::answered_request_id(message))
      tds::request_response_data(message, "GetSourceScreenshot");
  } catch (const std::exception&) {
  }
  return 0;
}
