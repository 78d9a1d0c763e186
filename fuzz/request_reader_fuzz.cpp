// The client request reader and its reader of "data"."window": text and binary (UTF-8/16/32)
// messages. Their only failure is ProtocolError; anything else escaping is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text_detection_server/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses between a text and a binary message.
  tds::ClientMessage message{std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                             (data[0] & 1) != 0};
  try {
    const auto request = tds::read_request(message);
    // The window is read for "select_window" only, but its reader must hold for any request.
    if (request) (void)tds::window_of(*request);
  } catch (const tds::ProtocolError&) {
  }
  return 0;
}
