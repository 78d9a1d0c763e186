#pragma once

#include <cstddef>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tds {

/// A map that remembers the order in which its keys were inserted; every walk goes in that
/// order. A value assigned to a present key keeps the key's place; a key that is erased and
/// inserted again goes to the end.
template <class Key, class Value>
class OrderedMap {
 public:
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  bool contains(const Key& key) const { return index_.contains(key); }

  Value* find(const Key& key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &values_[it->second];
  }
  const Value* find(const Key& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &values_[it->second];
  }

  /// Replaces the value of a present key in its place, or appends the key at the end.
  void insert_or_assign(const Key& key, Value value) {
    if (Value* present = find(key)) {
      *present = std::move(value);
      return;
    }
    index_.emplace(key, keys_.size());
    keys_.push_back(key);
    values_.push_back(std::move(value));
  }

  /// Removes every entry for which `pred(key, value)` holds; the others keep their order.
  template <class Pred>
  void erase_if(Pred pred) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (pred(std::as_const(keys_[i]), std::as_const(values_[i]))) continue;
      if (kept != i) {
        keys_[kept] = std::move(keys_[i]);
        values_[kept] = std::move(values_[i]);
      }
      ++kept;
    }
    if (kept == keys_.size()) return;
    keys_.erase(keys_.begin() + kept, keys_.end());
    values_.erase(values_.begin() + kept, values_.end());
    index_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) index_.emplace(keys_[i], i);
  }

  /// Keys and values in insertion order; valid until the map is next changed.
  std::span<const Key> keys() const { return keys_; }
  std::span<Value> values() { return values_; }
  std::span<const Value> values() const { return values_; }

 private:
  std::vector<Key> keys_;
  std::vector<Value> values_;
  std::unordered_map<Key, std::size_t> index_;
};

}  // namespace tds
