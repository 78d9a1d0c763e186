#pragma once

#include <string_view>

namespace tds::runtime {

/// The model's classes by their names: dialogue boxes ("dialogue", "ui-desc") hold text lines
/// ("line"); objects of any other class are stored but play no part.
inline bool is_dialogue(std::string_view class_name) {
  return class_name == "dialogue" || class_name == "ui-desc";
}
/// A dialogue box that the model takes for a description panel rather than for the dialogue.
inline bool is_description(std::string_view class_name) {
  return class_name == "ui-desc";
}
inline bool is_line(std::string_view class_name) {
  return class_name == "line";
}

}  // namespace tds::runtime
