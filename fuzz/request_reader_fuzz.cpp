// The client request reader: text and binary (UTF-8/16/32) messages. Its only failure is
// ProtocolError; anything else escaping is a finding.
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
    if (request && request->name != tds::RequestName::SELECT_WINDOW && !request->window.empty())
      __builtin_trap();  // only "select_window" carries a window
  } catch (const tds::ProtocolError&) {
  }
  return 0;
}
