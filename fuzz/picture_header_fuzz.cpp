// The picture-header reader: any bytes give a size or nothing, a size is never 0, and bytes after
// the header don't change it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "obs/picture_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto found = tds::picture_size(bytes);
  if (!found) return 0;
  if (found->width == 0 || found->height == 0) __builtin_trap();
  std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
  longer.insert(longer.end(), {0xFF, 0xD9, 0x00, 0x42});
  const auto again = tds::picture_size(longer);
  if (!again || again->width != found->width || again->height != found->height) __builtin_trap();
  return 0;
}
