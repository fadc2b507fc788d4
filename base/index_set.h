// A hash set of positions in a container, looked up by a key that each
// element carries: the keys are not stored a second time, and a position
// costs a few bytes (open addressing over 32-bit slots, at most half full).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace trawler {

// KeyAt(position) gives the element's key (a cheap view); KeyHash hashes keys.
template <typename Key, typename KeyAt, typename KeyHash>
class IndexSet {
 public:
  explicit IndexSet(KeyAt keyAt) : keyAt_(keyAt) {}

  // Adds a position unless an element with the same key is in already.
  void Insert(uint32_t position) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const Key key = keyAt_(position);
    size_t slot = FirstSlot(key);
    for (; slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1))
      if (keyAt_(slots_[slot]) == key) return;
    slots_[slot] = position;
    ++count_;
  }

  std::optional<uint32_t> Find(const Key& key) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t slot = FirstSlot(key); slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1))
      if (keyAt_(slots_[slot]) == key) return slots_[slot];
    return std::nullopt;
  }

  void clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  size_t FirstSlot(const Key& key) const {
    // Fibonacci mixing spreads hashes whose low bits are alike.
    return static_cast<size_t>((KeyHash{}(key)*0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1);
  }

  void Grow() {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, kEmpty);
    for (uint32_t position : old) {
      if (position == kEmpty) continue;
      size_t slot = FirstSlot(keyAt_(position));
      while (slots_[slot] != kEmpty) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = position;
    }
  }

  KeyAt keyAt_;
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

}  // namespace trawler
