// Data-URL payloads and base64: decoding fails only with std::invalid_argument, and encoding then
// decoding gives back the bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/base64.hpp"
#include "obs/data_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const std::string_view payload = tds::data_url_payload(text);
    // A payload is what follows the URL's comma, so one that still holds a comma means the split
    // was wrong.
    if (payload.find(',') != std::string_view::npos) __builtin_trap();
    const std::vector<std::uint8_t> bytes = tds::data_url_bytes(text);
    // A URL without any bytes has to end in the catch below, not return an empty vector.
    if (bytes.empty()) __builtin_trap();
    if (tds::base64_decode(tds::base64_encode(bytes)) != bytes) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }

  if (size > 0) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::string encoded = tds::base64_encode(bytes);
    // Padded base64 comes in groups of four characters: 1 byte gives 4, 3 bytes give 4, 4 bytes
    // give 8.
    if (encoded.size() % 4 != 0 || tds::base64_decode(encoded) != bytes) __builtin_trap();
  }
  return 0;
}
