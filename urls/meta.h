// The meta registry: every known URL with its short local name and the date of
// its stored copy, in order of creation. storage/meta_file.h keeps it on disk.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/index_set.h"

namespace trawler {

struct Meta {
  std::string url;                         // canonical URL text, the key
  std::unique_ptr<std::string> localName;  // short name in FAT mode (none: long names)
  int32_t lastModified = 0;                // 0: unknown
  std::string redirectTarget{};            // the canonical URL a followed redirect led to; empty: none
};

class MetaRegistry;

// Makes the short local name for a new entry (none outside FAT mode). It sees
// the registry as it is before the new entry is linked in.
using ShortNamer = std::function<std::optional<std::string>(std::string_view url, const MetaRegistry&)>;

class MetaRegistry {
 public:
  MetaRegistry() = default;
  MetaRegistry(const MetaRegistry&) = delete;  // the index refers to this registry's entries
  MetaRegistry& operator=(const MetaRegistry&) = delete;

  // Appends an entry; entries never move, so references stay valid.
  Meta& Append(std::string url, int32_t lastModified, std::optional<std::string> localName);

  // The first entry with exactly this URL text, or nullptr. O(1) on average.
  Meta* Find(std::string_view url);

  // True when some entry's local name equals `name` ignoring case. O(1) on average.
  bool ShortNameTaken(std::string_view name) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Meta& operator[](size_t i) { return entries_[i]; }
  const Meta& operator[](size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void clear();

 private:
  struct UrlAt {
    const std::deque<Meta>* entries;
    std::string_view operator()(uint32_t i) const { return (*entries)[i].url; }
  };
  std::deque<Meta> entries_;
  IndexSet<std::string_view, UrlAt, std::hash<std::string_view>> firstByUrl_{UrlAt{&entries_}};
  std::unordered_set<std::string> shortNamesUpper_;
};

// Where the followed redirects remembered from `entry` on lead: the entry at
// the end of at most `maxHops` of them, or `entry` itself.
const Meta* RedirectEnd(MetaRegistry& registry, const Meta* entry, int maxHops);

// Creates an entry from a URL text and a date text ("#..." for unknown, else an
// RFC 1123 date), with its short name from `namer`, at the registry's tail.
Meta& AddMeta(MetaRegistry& registry, std::string_view url, std::string_view dateText, const ShortNamer& namer);

}  // namespace trawler
