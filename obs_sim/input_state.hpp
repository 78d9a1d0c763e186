#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obs_sim {

/// The one scene; it holds every input.
inline constexpr std::string_view SCENE_NAME = "Scene";

/// An input of the scene.
struct Input {
  std::string name;
  std::string kind;
  boost::json::object settings;
  std::int64_t scene_item_id = 0;
  std::optional<double> removed_at;  ///< set by RemoveInput; the name lingers a while after
};

/// The inputs of the scene "Scene", starting with the two window-list inputs. Removal is
/// deferred as in OBS: a removed input keeps its name for REMOVAL_DELAY seconds, during which it
/// can still be found, removed again and screenshot, and its name can't be taken.
class InputStore {
 public:
  static constexpr double REMOVAL_DELAY = 0.5;

  InputStore();

  /// Drops the inputs whose removal has run its course by scene time `t`.
  void expire(double t);

  /// The input named `name`, a removed one included until it expires; nullptr if none.
  Input* find(std::string_view name);

  /// Adds an input to the scene; the caller has checked that the name is free.
  const Input& create(std::string name, std::string kind, boost::json::object settings);

  /// Marks `input` removed at `t`. True the first time, false when it was removed already.
  bool remove(Input& input, double t);

  /// The inputs not removed, in order of creation.
  std::vector<const Input*> live() const;

 private:
  std::vector<Input> inputs_;
  std::int64_t next_scene_item_id_ = 1;
};

}  // namespace obs_sim
