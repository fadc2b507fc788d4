#include "html/readback.h"

#include "base/text.h"

#include "html/rewrite.h"
#include "storage/localpath.h"
#include "urls/path.h"
#include "urls/url.h"

namespace trawler {

void LocalLinkIndex::Extend() {
  std::ostream& ignored = DiscardStream();
  for (; indexed_ < meta_.size(); ++indexed_) {
    const Meta& entry = meta_[indexed_];
    if (entry.localName) byShortName_.try_emplace(*entry.localName, indexed_);
    UrlParts parts;
    if (ParseUrl(entry.url, parts, ignored) == UrlParse::kAbsolute)
      byLink_.try_emplace(DefaultLocalLink(parts.host, parts.path), indexed_);
  }
}

std::optional<ResolvedReference> LocalLinkIndex::Entry(size_t index) const {
  std::ostream& ignored = DiscardStream();
  UrlParts parts;
  if (ParseUrl(meta_[index].url, parts, ignored) != UrlParse::kAbsolute) return std::nullopt;
  return ResolvedReference{.scheme = parts.scheme, .host = parts.host, .port = parts.port, .path = parts.path};
}

std::optional<ResolvedReference> LocalLinkIndex::Lookup(std::string_view reference, const Node& current) {
  if (reference.empty()) return std::nullopt;
  Extend();
  std::string link(reference);
  if (options_.shortNames) {
    auto it = byShortName_.find(link);
    if (it == byShortName_.end() && link.find('%') != std::string::npos)
      it = byShortName_.find(DecodeLinkFilePart(link));
    return it == byShortName_.end() ? std::nullopt : Entry(it->second);
  }
  if (options_.backslashes)
    for (char& c : link)
      if (c == '\\') c = '/';
  // Links are written percent-encoded; those of earlier versions as the names
  // were. The decoded reading comes first.
  if (link.find('%') != std::string::npos)
    if (std::optional<ResolvedReference> found = LookupLink(DecodeLinkFilePart(link), current)) return found;
  return LookupLink(std::move(link), current);
}

std::optional<ResolvedReference> LocalLinkIndex::LookupLink(std::string link, const Node& current) const {
  if (options_.relativeLinks) {
    if (link.starts_with('/')) return std::nullopt;  // relative links only
    std::string base = DefaultLocalLink(current.host, current.path);
    base.resize(base.find('?') == std::string::npos ? base.size() : base.find('?'));
    base.resize(base.rfind('/') + 1);
    size_t query = link.find('?');
    std::string path = base + link.substr(0, query);
    SimplifyPath(path);
    if (query != std::string::npos) path += link.substr(query);
    link = std::move(path);
  } else if (options_.linkPrefix && !options_.linkPrefix->empty()) {
    const std::string& prefix = *options_.linkPrefix;
    if (link.size() <= prefix.size() || link.compare(0, prefix.size(), prefix) != 0 || link[prefix.size()] != '/')
      return std::nullopt;
    link.erase(0, prefix.size());
  }
  if (!link.starts_with('/')) return std::nullopt;
  auto it = byLink_.find(link);
  return it == byLink_.end() ? std::nullopt : Entry(it->second);
}

}  // namespace trawler
