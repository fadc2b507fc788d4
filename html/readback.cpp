#include "html/readback.h"

#include "base/text.h"

#include "html/rewrite.h"
#include "storage/localpath.h"
#include "urls/path.h"
#include "urls/url.h"

namespace trawler {

namespace {

// Whether the key made of a CLIENT link surely holds a "#": one in the query,
// or in the last segment of the file part, which path simplification never
// removes.
bool RelativeKeyHoldsHash(std::string_view link) {
  const size_t query = link.find('?');
  if (query != std::string_view::npos && link.find('#', query) != std::string_view::npos) return true;
  const std::string_view file = link.substr(0, query);
  const size_t hash = file.rfind('#');
  return hash != std::string_view::npos && file.find('/', hash) == std::string_view::npos;
}

}  // namespace

void LocalLinkIndex::Extend() {
  std::ostream& ignored = DiscardStream();
  for (; indexed_ < meta_.size(); ++indexed_) {
    const Meta& entry = meta_[indexed_];
    if (entry.localName) byShortName_.try_emplace(*entry.localName, indexed_);
    UrlParts parts;
    if (ParseUrl(entry.url, parts, ignored) == UrlParse::kAbsolute) {
      std::string key = DefaultLocalLink(parts.host, parts.path);
      linkKeyWithHash_ = linkKeyWithHash_ || key.find('#') != std::string::npos;
      byLink_.try_emplace(std::move(key), indexed_);
    }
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
  if (options_.shortNames) {
    std::string link(reference);
    auto it = byShortName_.find(link);
    if (it == byShortName_.end() && link.find('%') != std::string::npos)
      it = byShortName_.find(DecodeLinkFilePart(link));
    return it == byShortName_.end() ? std::nullopt : Entry(it->second);
  }
  std::string turned;
  if (options_.backslashes) {
    turned.assign(reference);
    for (char& c : turned)
      if (c == '\\') c = '/';
    reference = turned;
  }
  // Links are written percent-encoded; those of earlier versions as the names
  // were. The decoded reading comes first.
  if (reference.find('%') != std::string_view::npos)
    if (std::optional<ResolvedReference> found = LookupLink(DecodeLinkFilePart(reference), current)) return found;
  return LookupLink(reference, current);
}

const std::string& LocalLinkIndex::LinkDirectoryOf(const Node& current) {
  if (directory_.empty() || current.host != directoryHost_ || current.path != directoryPath_) {
    directoryHost_.assign(current.host);
    directoryPath_.assign(current.path);
    directory_ = DefaultLocalLink(current.host, current.path);
    directory_.resize(directory_.find('?') == std::string::npos ? directory_.size() : directory_.find('?'));
    directory_.resize(directory_.rfind('/') + 1);
  }
  return directory_;
}

std::optional<ResolvedReference> LocalLinkIndex::LookupLink(std::string_view link, const Node& current) {
  if (options_.relativeLinks) {
    if (link.starts_with('/')) return std::nullopt;  // relative links only
    // A link to a place in a page (the most of them) names no key, unless some key has a "#".
    if (!linkKeyWithHash_ && RelativeKeyHoldsHash(link)) return std::nullopt;
    const size_t query = link.find('?');
    key_ = LinkDirectoryOf(current);
    key_.append(link.substr(0, query));
    SimplifyPath(key_);
    if (query != std::string_view::npos) key_.append(link.substr(query));
  } else if (options_.linkPrefix && !options_.linkPrefix->empty()) {
    const std::string& prefix = *options_.linkPrefix;
    if (link.size() <= prefix.size() || link.compare(0, prefix.size(), prefix) != 0 || link[prefix.size()] != '/')
      return std::nullopt;
    key_.assign(link.substr(prefix.size()));
  } else {
    key_.assign(link);
  }
  if (!key_.starts_with('/')) return std::nullopt;
  auto it = byLink_.find(key_);
  return it == byLink_.end() ? std::nullopt : Entry(it->second);
}

}  // namespace trawler
