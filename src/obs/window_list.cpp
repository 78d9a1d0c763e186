#include "obs/window_list.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "common/utf8.hpp"

namespace tds {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_blank_text(std::string_view text) {
  // The loop header has no step because next_code_point moves i past the character it reads.
  for (std::size_t i = 0; i < text.size();)
    if (!is_white_space(next_code_point(text, i))) return false;
  return true;
}

std::vector<std::string> listed_windows(const boost::json::array& property_items) {
  std::vector<std::string> windows;
  for (const auto& item : property_items) {
    const auto* value = item.is_object() ? item.get_object().if_contains("itemValue") : nullptr;
    if (value == nullptr || !value->is_string())
      throw std::runtime_error(
          "OBS's answer to GetInputPropertiesListPropertyItems has an item without a text "
          "itemValue");
    if (!is_blank_text(value->get_string())) windows.emplace_back(value->get_string());
  }
  return windows;
}

std::vector<std::string> merge_window_lists(std::vector<std::string> first,
                                            const std::vector<std::string>& second) {
  // The search covers entries just added, so duplicates within second collapse too: {A} and {B, A,
  // B} give {A, B}.
  for (const auto& window : second)
    if (std::find(first.begin(), first.end(), window) == first.end()) first.push_back(window);
  return first;
}

}  // namespace tds
