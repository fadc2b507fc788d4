#include "base/text.h"
#include "urls/meta.h"

namespace trawler {

Meta& MetaRegistry::Append(std::string url, int32_t lastModified, std::optional<std::string> localName) {
  if (localName) shortNamesUpper_.insert(ToUpperAscii(*localName));
  size_t index = entries_.size();
  entries_.push_back(Meta{std::move(url), std::move(localName), lastModified});
  firstByUrl_.try_emplace(entries_.back().url, index);
  return entries_.back();
}

Meta* MetaRegistry::Find(std::string_view url) {
  auto it = firstByUrl_.find(std::string(url));
  return it == firstByUrl_.end() ? nullptr : &entries_[it->second];
}

bool MetaRegistry::ShortNameTaken(std::string_view name) const {
  return shortNamesUpper_.count(ToUpperAscii(name)) != 0;
}

void MetaRegistry::clear() {
  entries_.clear();
  firstByUrl_.clear();
  shortNamesUpper_.clear();
}

}  // namespace trawler
