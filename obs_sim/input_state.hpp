#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.hpp"

namespace obs_sim {

/// An input and the scene that holds it.
struct Input {
  std::string name;
  std::string kind;
  std::string scene;
  boost::json::object settings;
  std::int64_t scene_item_id = 0;
  std::optional<double> removed_at;  ///< set by RemoveInput; the name lingers a while after
};

/// The scenes and their inputs, starting with those of the scenario. Removal is deferred as in
/// OBS: a removed input keeps its name for REMOVAL_DELAY seconds, during which it can still be
/// found, removed again and screenshot, and its name can't be taken.
class InputStore {
 public:
  static constexpr double REMOVAL_DELAY = 0.5;

  explicit InputStore(const SceneSetup& setup);

  const std::vector<std::string>& scenes() const { return scenes_; }
  bool has_scene(std::string_view name) const;
  void add_scene(std::string name) { scenes_.push_back(std::move(name)); }
  /// True when CreateInput may create inputs of `kind`.
  bool knows_kind(std::string_view kind) const;

  /// Drops the inputs whose removal has run its course by scene time `t`.
  void expire(double t);

  /// The input named `name`, a removed one included until it expires; nullptr if none.
  Input* find(std::string_view name);

  /// Adds an input to `scene`; the caller has checked that the name is free and the scene exists.
  const Input& create(std::string name, std::string kind, std::string scene,
                      boost::json::object settings);

  /// Marks `input` removed at `t`. True the first time, false when it was removed already.
  bool remove(Input& input, double t);

  /// The inputs not removed, in order of creation.
  std::vector<const Input*> live() const;

 private:
  std::vector<std::string> scenes_;
  std::vector<std::string> kinds_;
  std::vector<Input> inputs_;
  std::int64_t next_scene_item_id_ = 1;
};

}  // namespace obs_sim
