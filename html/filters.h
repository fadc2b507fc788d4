// The chain of rules that decides whether a reference is followed.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "html/scan_options.h"
#include "urls/queue.h"

namespace trawler {

enum class RefOutcome {
  kKeep,      // refused by the site rules: the tag stays as it is
  kAbsolute,  // not followed: written as the absolute URL
  kLocal,     // followed (queued now or before): written in local form
};

// Lists a document or reference where it was met (the site map).
using ReferenceMapper = std::function<void(Scheme scheme, std::string_view host, std::string_view path)>;

// Which rule refused a reference.
enum class RefusedBy {
  kNone,        // followed
  kSite,        // the site rules (SITELIST, EXCL, the start hosts), no ALLOW pattern matching
  kDeny,        // a DENY pattern (a robots.txt exclusion read without RFC9309 is one)
  kRobots,      // the robots.txt rules of the host, read with RFC9309
  kTop,         // no TOP pattern matches
  kFileName,    // MASK, or an extension not in EXTENSIONS
  kQueueRules,  // the depth limit, CHANGESITE or the URL length
};

// "the site rules", "DENY or robots.txt", ...: for messages.
std::string_view RefusedByText(RefusedBy rule);

struct [[nodiscard]] FollowResult {
  RefOutcome outcome = RefOutcome::kKeep;
  RefusedBy refusedBy = RefusedBy::kNone;
  std::string path;              // RefOutcome::kLocal: the path that was queued; otherwise the resolved path
  const Node* queued = nullptr;  // RefOutcome::kLocal: the queue's Node for that host and path
  // Why, in detail: the DENY pattern that decided, and what queueing said
  // (when it was asked).
  std::string pattern = "";
  QueueVerdict queueVerdict = QueueVerdict::kQueued;
};

// Images and sounds belong to the page that shows them: the depth limit never
// refuses them. Other references are one deeper than their page.
DepthRule DepthRuleFor(int tagKind);

// Lists the reference (through `mapReference`, when given), applies the site
// rules, ALLOW, DENY, TOP, MASK or EXTENSIONS, and queues it with QueueUrl.
// `tagKind`, the kind of the tag that holds the reference, chooses the depth
// rule: images and sounds belong to the page that shows them, so the depth
// limit never refuses them.
FollowResult FollowReference(const FollowRules& rules, UrlRegistry& urls, Scheme scheme, const std::string& host,
                             int port, const std::string& path, int tagKind, std::ostream& out,
                             const ReferenceMapper& mapReference);

// The same with the depth rule given: the rules a redirect target passes.
FollowResult FollowReference(const FollowRules& rules, UrlRegistry& urls, Scheme scheme, const std::string& host,
                             int port, const std::string& path, DepthRule depthRule, std::ostream& out,
                             const ReferenceMapper& mapReference);

// "http://host/path": the text that ALLOW, DENY and TOP patterns see, for
// both schemes (no scheme of its own, no port).
std::string FilterUrl(std::string_view host, std::string_view path);

}  // namespace trawler
