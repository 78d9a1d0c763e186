#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tds::runtime {

/// Which of a model's classes name one kind of object, so that the model may call the same object
/// by either: non-maximum suppression and tracking treat the classes of a group as one. A group is
/// known by its lowest class number; a class outside the table is a group of its own. For some
/// classes a box that lies inside a better one of its group is that same object too.
class ClassGroups {
 public:
  /// Every class a group of its own.
  ClassGroups() = default;
  /// `group_of[c]` is the group of class `c`; `nested_are_one[c]`, whether a box of class `c`
  /// inside a better box of its group is the same object (missing: no).
  explicit ClassGroups(std::vector<int> group_of, std::vector<bool> nested_are_one = {})
      : group_of_(std::move(group_of)), nested_are_one_(std::move(nested_are_one)) {}

  /// The boxes that hold text ("dialogue", "ui-desc") form one group: a panel that the model sees
  /// as the one in one frame and as the other in the next is still one panel, and so is a second
  /// box that the model puts inside a panel (panels lie side by side or overlap a little, but one
  /// does not hold another). Every other class is a group of its own.
  static ClassGroups text_boxes(const std::vector<std::string>& names);

  int of(int class_id) const {
    return class_id >= 0 && class_id < static_cast<int>(group_of_.size()) ? group_of_[class_id]
                                                                          : class_id;
  }
  bool same(int a, int b) const { return of(a) == of(b); }
  bool nested_are_one(int class_id) const {
    return class_id >= 0 && class_id < static_cast<int>(nested_are_one_.size()) &&
           nested_are_one_[class_id];
  }

 private:
  std::vector<int> group_of_;
  std::vector<bool> nested_are_one_;
};

}  // namespace tds::runtime
