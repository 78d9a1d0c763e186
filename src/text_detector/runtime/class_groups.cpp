/*
 * Builds from the class names the tables that make the text box classes one group.
 */
#include "text_detector/runtime/class_groups.hpp"

#include "text_detector/runtime/class_names.hpp"

namespace tds::runtime {

ClassGroups ClassGroups::text_boxes(const std::vector<std::string>& names) {
  std::vector<int> group_of(names.size());
  std::vector<bool> nested_are_one(names.size());
  int first_box = -1;
  for (int c = 0; c < static_cast<int>(names.size()); ++c) {
    group_of[c] = c;
    if (!is_dialogue(names[c])) continue;
    if (first_box < 0) first_box = c;
    // For line, ui-desc, dialogue the groups become 0, 1, 1: the first box class lends its number.
    group_of[c] = first_box;
    nested_are_one[c] = true;
  }
  return ClassGroups(std::move(group_of), std::move(nested_are_one));
}

}  // namespace tds::runtime
