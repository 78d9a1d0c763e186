#pragma once

#include <string>
#include <vector>

namespace tds::runtime {

/// Which of a model's classes name one kind of object, so that the model may call the same object
/// by either: non-maximum suppression and tracking treat the classes of a group as one. A group is
/// known by its lowest class number; a class outside the table is a group of its own.
class ClassGroups {
 public:
  /// Every class a group of its own.
  ClassGroups() = default;
  /// `group_of[c]` is the group of class `c`.
  explicit ClassGroups(std::vector<int> group_of) : group_of_(std::move(group_of)) {}

  /// The boxes that hold text ("dialogue", "ui-desc") form one group: a panel that the model sees
  /// as the one in one frame and as the other in the next is still one panel. Every other class
  /// is a group of its own.
  static ClassGroups text_boxes(const std::vector<std::string>& names);

  int of(int class_id) const {
    return class_id >= 0 && class_id < static_cast<int>(group_of_.size()) ? group_of_[class_id]
                                                                          : class_id;
  }
  bool same(int a, int b) const { return of(a) == of(b); }

 private:
  std::vector<int> group_of_;
};

}  // namespace tds::runtime
