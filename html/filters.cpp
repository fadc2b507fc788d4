#include "html/filters.h"

#include <utility>

#include "html/wildcard.h"

namespace trawler {

namespace {

// The file rules: the path to queue, or nothing when the reference is not followed.
// MASK names the file after the last "/"; without MASK the text after the
// path's last "." must be a listed extension (a path without one passes).
bool ChooseQueuedPath(const Settings& settings, const std::string& path, std::string& queued) {
  const std::string_view bare = std::string_view(path).substr(0, path.find('?'));
  if (!settings.MASK.empty()) {
    const size_t slash = bare.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? bare : bare.substr(slash + 1);
    if (!AnyMatch(settings.MASK, name)) return false;  // an empty name matches nothing
    queued = bare;
    return true;
  }
  const size_t dot = bare.rfind('.');
  if (dot == std::string_view::npos) {
    queued = bare;
    return true;
  }
  if (dot + 1 == bare.size()) return false;
  if (!ListMatch(settings.EXTENSIONS, bare.substr(dot + 1))) return false;
  queued = path;
  return true;
}

}  // namespace

std::string FilterUrl(std::string_view host, std::string_view path) {
  std::string url;
  url.reserve(7 + host.size() + path.size());
  url += "http://";
  url += host;
  url += path;
  return url;
}

FollowResult FollowReference(const Settings& settings, UrlRegistry& urls, const std::string& host, int port,
                             const std::string& path, std::ostream& out,
                             const std::function<void(std::string_view host, std::string_view path)>& mapReference) {
  if (mapReference) mapReference(host, path);

  bool refusedBySite = false;
  if (!urls.rules.siteChangeMode && !ListMatch(settings.SITELIST, host)) refusedBySite = true;
  if (!settings.EXCL.empty() && ListMatch(settings.EXCL, host)) refusedBySite = true;
  if (refusedBySite && settings.ALLOW.empty()) return {REF_KEEP, path};

  const std::string filterUrl = FilterUrl(host, path);
  if (refusedBySite && !AnyMatch(settings.ALLOW, filterUrl)) return {REF_ABSOLUTE, path};
  if (AnyMatch(settings.DENY, filterUrl)) return {REF_ABSOLUTE, path};
  if (!settings.TOP.empty() && !AnyMatch(settings.TOP, filterUrl)) return {REF_ABSOLUTE, path};

  std::string queued;
  if (!ChooseQueuedPath(settings, path, queued)) return {REF_ABSOLUTE, path};
  const Node* node = nullptr;
  if (!QueueURL(urls, host, queued, port, out, &node)) return {REF_ABSOLUTE, path};
  return {REF_LOCAL, std::move(queued), node};
}

}  // namespace trawler
