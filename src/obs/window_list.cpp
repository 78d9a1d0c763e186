#include "obs/window_list.hpp"

#include <algorithm>
#include <cstdint>

namespace tds {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_blank_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
    if (i + len > text.size()) return false;
    std::uint32_t c = len == 1 ? b0 : len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
    for (std::size_t k = 1; k < len; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

std::vector<std::string> listed_windows(const boost::json::value& property_items) {
  std::vector<std::string> windows;
  for (const auto& item : property_items.as_array()) {
    const auto& value = item.at("itemValue").as_string();
    if (!is_blank_text(value)) windows.emplace_back(value);
  }
  return windows;
}

std::vector<std::string> merge_window_lists(std::vector<std::string> first,
                                            const std::vector<std::string>& second) {
  for (const auto& window : second)
    if (std::find(first.begin(), first.end(), window) == first.end()) first.push_back(window);
  return first;
}

}  // namespace tds
