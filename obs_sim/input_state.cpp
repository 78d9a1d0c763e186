/*
 * Keeps the inputs in one vector in order of creation, where removal only stamps a time and expire
 * erases the entry later. Call expire with the current time before looking up names, or a removed
 * one stays taken. Creating or expiring inputs can move the others, so don't hold pointers from
 * find or live across either.
 */
#include "input_state.hpp"

#include <algorithm>

namespace obs_sim {

InputStore::InputStore(const SceneSetup& setup) : scenes_(setup.scenes), kinds_(setup.input_kinds) {
  for (const auto& input : setup.inputs) create(input.name, input.kind, input.scene, {});
}

bool InputStore::has_scene(std::string_view name) const {
  return std::find(scenes_.begin(), scenes_.end(), name) != scenes_.end();
}

bool InputStore::knows_kind(std::string_view kind) const {
  return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end();
}

void InputStore::expire(double t) {
  std::erase_if(inputs_, [t](const Input& input) {
    // An input removed at 10.0 goes once t reaches 10.5.
    return input.removed_at && t >= *input.removed_at + REMOVAL_DELAY;
  });
}

Input* InputStore::find(std::string_view name) {
  const auto it = std::find_if(inputs_.begin(), inputs_.end(),
                               [name](const Input& input) { return input.name == name; });
  return it == inputs_.end() ? nullptr : &*it;
}

const Input& InputStore::create(std::string name, std::string kind, std::string scene,
                                boost::json::object settings) {
  // Ids only count upwards, so an expired input's id is not given out again.
  inputs_.push_back({std::move(name), std::move(kind), std::move(scene), std::move(settings),
                     next_scene_item_id_++, std::nullopt});
  return inputs_.back();
}

bool InputStore::remove(Input& input, double t) {
  // The first time is kept, so removing again doesn't prolong the delay.
  if (input.removed_at) return false;
  input.removed_at = t;
  return true;
}

std::vector<const Input*> InputStore::live() const {
  std::vector<const Input*> result;
  for (const auto& input : inputs_)
    if (!input.removed_at) result.push_back(&input);
  return result;
}

}  // namespace obs_sim
