// Short local names (8.3) for FAT mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "urls/meta.h"

namespace trawler {

// Makes short names that are unique, ignoring case, among a registry's local
// names. It remembers, per base and extension, the first numbered candidate
// not yet known to be taken, so that many documents with the same last segment
// (index.html) cost O(1) each instead of a walk over all earlier numbers.
//
// A maker must serve one registry only, and that registry must only grow (its
// entries are never removed): the remembered numbers are facts about it. Handing
// it another registry, or one that shrank, drops what it remembered; a registry
// cleared and refilled behind its back still gets free names, but perhaps not
// the lowest free numbers.
class ShortNameMaker {
 public:
  // The short name for a canonical URL text: the text after the last "/" (or
  // `defaultName` when none follows it), as base (at most 8 letters, digits and
  // "_") and extension (the last "." and at most 3 more characters), upper case
  // with `iso9660`. When that is taken, the first free numbered form (the base
  // cut so that base and lower-case hex number are at most 8 characters). None
  // when every number up to 4294967294 is taken.
  std::optional<std::string> ShortNameFor(std::string_view url, std::string_view defaultName, bool iso9660,
                                          const MetaRegistry& registry);

 private:
  // Per (iso9660, base, extension): every number below it is known to be taken.
  std::unordered_map<std::string, uint64_t> firstUntried_;
  const MetaRegistry* registry_ = nullptr;
  size_t registrySize_ = 0;
};

}  // namespace trawler
