// Links in this program's own local forms, read back as the URLs they stand
// for. A page kept from an earlier run holds rewritten links; scanned again,
// they must lead to the documents they name, not to paths on the server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "html/scan_options.h"
#include "html/tags.h"
#include "urls/meta.h"
#include "urls/queue.h"

namespace trawler {

class LocalLinkIndex {
 public:
  // `options` gives the local link forms in use.
  LocalLinkIndex(const PageOptions& options, const MetaRegistry& meta) : options_(options), meta_(meta) {}

  // The document that `reference`, written in a local form in the page of
  // `current`, names; nothing when it names no document of the registry.
  std::optional<ResolvedReference> Lookup(std::string_view reference, const Node& current);

 private:
  // Indexes the registry entries added since the last call.
  void Extend();
  std::optional<ResolvedReference> Entry(size_t index) const;
  // Lookup of one reading of the link (backslashes already turned).
  std::optional<ResolvedReference> LookupLink(std::string_view link, const Node& current);
  // CLIENT: the directory of the default local link of `current`, which
  // relative links start from ("/host/dir/").
  const std::string& LinkDirectoryOf(const Node& current);

  const PageOptions& options_;
  const MetaRegistry& meta_;
  size_t indexed_ = 0;
  std::unordered_map<std::string, size_t> byLink_;       // default local link -> entry
  std::unordered_map<std::string, size_t> byShortName_;  // FAT short name -> entry
  bool linkKeyWithHash_ = false;                         // some key of byLink_ holds a "#"
  // The page whose links are read (the same for all links of a page).
  std::string directoryHost_, directoryPath_, directory_;
  std::string key_;  // the link being looked up, as a key of byLink_
};

}  // namespace trawler
