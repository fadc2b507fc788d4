#include "base/dates.h"
#include "base/text.h"
#include "urls/meta.h"

namespace trawler {

Meta& MetaRegistry::Append(std::string url, int32_t lastModified, std::optional<std::string> localName) {
  if (localName) shortNamesUpper_.insert(ToUpperAscii(*localName));
  entries_.push_back(
      Meta{std::move(url), localName ? std::make_unique<std::string>(std::move(*localName)) : nullptr, lastModified});
  firstByUrl_.Insert(static_cast<uint32_t>(entries_.size() - 1));
  return entries_.back();
}

Meta* MetaRegistry::Find(std::string_view url) {
  std::optional<uint32_t> found = firstByUrl_.Find(url);
  return found ? &entries_[*found] : nullptr;
}

bool MetaRegistry::ShortNameTaken(std::string_view name) const {
  return shortNamesUpper_.count(ToUpperAscii(name)) != 0;
}

void MetaRegistry::clear() {
  entries_.clear();
  firstByUrl_.clear();
  shortNamesUpper_.clear();
}

Meta& AddMeta(MetaRegistry& registry, std::string_view url, std::string_view dateText, const ShortNamer& namer) {
  std::optional<std::string> localName;
  if (namer) localName = namer(url, registry);
  return registry.Append(std::string(url), DateToSeconds(dateText), std::move(localName));
}

const Meta* RedirectEnd(MetaRegistry& registry, const Meta* entry, int maxHops) {
  for (int hop = 0; hop < maxHops && !entry->redirectTarget.empty(); ++hop) {
    const Meta* next = registry.Find(entry->redirectTarget);
    if (!next || next == entry) break;
    entry = next;
  }
  return entry;
}

}  // namespace trawler
