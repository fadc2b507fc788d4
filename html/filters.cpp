#include "html/filters.h"

#include <utility>

#include "base/kinds.h"
#include "html/wildcard.h"

namespace trawler {

namespace {

// The file rules: the path to queue, or nothing when the reference is not followed.
// MASK names the file after the last "/"; without MASK the text after the
// path's last "." must be a listed extension (a path without one passes).
bool ChooseQueuedPath(const FollowRules& rules, const std::string& path, std::string& queued) {
  const std::string_view bare = std::string_view(path).substr(0, path.find('?'));
  if (!rules.fileMasks.empty()) {
    const size_t slash = bare.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? bare : bare.substr(slash + 1);
    if (!AnyMatch(rules.fileMasks, name)) return false;  // an empty name matches nothing
    queued = bare;
    return true;
  }
  const size_t dot = bare.rfind('.');
  if (dot == std::string_view::npos) {
    queued = bare;
    return true;
  }
  if (dot + 1 == bare.size()) return false;
  if (!ListMatch(rules.extensions, bare.substr(dot + 1))) return false;
  queued = path;
  return true;
}

}  // namespace

DepthRule DepthRuleFor(int tagKind) {
  return tagKind == TAG_IMAGE || tagKind == TAG_SOUND ? DepthRule::kExempt : DepthRule::kOneDeeper;
}

std::string FilterUrl(std::string_view host, std::string_view path) {
  std::string url;
  url.reserve(7 + host.size() + path.size());
  url += "http://";
  url += host;
  url += path;
  return url;
}

std::string_view RefusedByText(RefusedBy rule) {
  switch (rule) {
    case RefusedBy::kNone: return "followed";
    case RefusedBy::kSite: return "the site rules";
    case RefusedBy::kDeny:
    case RefusedBy::kRobots: return "DENY or robots.txt";
    case RefusedBy::kTop: return "TOP";
    case RefusedBy::kFileName: return "MASK or EXTENSIONS";
    case RefusedBy::kQueueRules: return "the depth limit, CHANGESITE or the URL length";
  }
  return "";
}

FollowResult FollowReference(const FollowRules& rules, UrlRegistry& urls, Scheme scheme, const std::string& host,
                             int port, const std::string& path, int tagKind, std::ostream& out,
                             const ReferenceMapper& mapReference) {
  return FollowReference(rules, urls, scheme, host, port, path, DepthRuleFor(tagKind), out, mapReference);
}

namespace {

FollowResult Decide(const FollowRules& rules, UrlRegistry& urls, Scheme scheme, const std::string& host, int port,
                    const std::string& path, DepthRule depthRule, std::ostream& out) {
  bool refusedBySite = false;
  if (!urls.rules.siteChangeMode && !ListMatch(rules.sites, host)) refusedBySite = true;
  if (!rules.excludedSites.empty() && ListMatch(rules.excludedSites, host)) refusedBySite = true;
  if (refusedBySite && rules.allowed.empty()) return {RefOutcome::kKeep, RefusedBy::kSite, path};

  // Only the patterns read the URL in this form; most lists are empty.
  const bool patternsApply = refusedBySite || !rules.denied.empty() || !rules.top.empty();
  const std::string filterUrl = patternsApply ? FilterUrl(host, path) : std::string();
  if (refusedBySite && !AnyMatch(rules.allowed, filterUrl)) return {RefOutcome::kAbsolute, RefusedBy::kSite, path};
  if (const std::string* denied = FirstMatch(rules.denied, filterUrl))
    return {RefOutcome::kAbsolute, RefusedBy::kDeny, path, nullptr, *denied};
  if (rules.robotsAllow && !rules.robotsAllow(host, path)) return {RefOutcome::kAbsolute, RefusedBy::kRobots, path};
  if (!rules.top.empty() && !AnyMatch(rules.top, filterUrl)) return {RefOutcome::kAbsolute, RefusedBy::kTop, path};

  // What a page needs to render is followed whatever its file name.
  std::string queued = path;
  if (depthRule != DepthRule::kRequisite && !ChooseQueuedPath(rules, path, queued))
    return {RefOutcome::kAbsolute, RefusedBy::kFileName, path};
  const Node* node = nullptr;
  QueueVerdict verdict = QueueVerdict::kQueued;
  if (!QueueUrl(urls, scheme, host, queued, port, depthRule, out, &node, &verdict))
    return {RefOutcome::kAbsolute, RefusedBy::kQueueRules, path, nullptr, "", verdict};
  return {RefOutcome::kLocal, RefusedBy::kNone, std::move(queued), node, "", verdict};
}

}  // namespace

FollowResult FollowReference(const FollowRules& rules, UrlRegistry& urls, Scheme scheme, const std::string& host,
                             int port, const std::string& path, DepthRule depthRule, std::ostream& out,
                             const ReferenceMapper& mapReference) {
  if (mapReference) mapReference(scheme, host, path);
  FollowResult result = Decide(rules, urls, scheme, host, port, path, depthRule, out);
  if (rules.onDecision) rules.onDecision(scheme, host, port, result);
  return result;
}

}  // namespace trawler
