// A hash set of positions in a container, looked up by a key that each
// element carries: the keys are not stored a second time.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

namespace trawler {

// KeyAt(position) gives the element's key (a cheap view); KeyHash hashes keys.
template <typename Key, typename KeyAt, typename KeyHash>
class IndexSet {
 public:
  explicit IndexSet(KeyAt keyAt) : set_(16, Hash{keyAt}, Equal{keyAt}) {}

  // Adds a position unless an element with the same key is in already.
  void Insert(uint32_t position) { set_.insert(position); }

  std::optional<uint32_t> Find(const Key& key) const {
    auto it = set_.find(key);
    if (it == set_.end()) return std::nullopt;
    return *it;
  }

  void clear() { set_.clear(); }

 private:
  struct Hash {
    using is_transparent = void;
    KeyAt keyAt;
    size_t operator()(uint32_t position) const { return KeyHash{}(keyAt(position)); }
    size_t operator()(const Key& key) const { return KeyHash{}(key); }
  };
  struct Equal {
    using is_transparent = void;
    KeyAt keyAt;
    bool operator()(uint32_t a, uint32_t b) const { return keyAt(a) == keyAt(b); }
    bool operator()(const Key& key, uint32_t position) const { return key == keyAt(position); }
    bool operator()(uint32_t position, const Key& key) const { return keyAt(position) == key; }
  };
  std::unordered_set<uint32_t, Hash, Equal> set_;
};

}  // namespace trawler
