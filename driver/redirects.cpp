#include "driver/redirects.h"

#include <unordered_set>

#include "base/text.h"
#include "driver/local_name.h"
#include "driver/stubs.h"
#include "html/filters.h"
#include "urls/location.h"

namespace trawler {
namespace {

std::string_view HowMoved(int status) { return status == 301 || status == 308 ? "permanently" : "temporarily"; }

// The entry of a moved document (its URL without the port, as when redirects
// are not followed) with the reason, and the reason on the console.
RedirectOutcome NotFollowed(RunContext& ctx, const DocumentTurn& turn, std::string_view shownLocation,
                            std::string_view why) {
  const Node& node = turn.node;
  const int status = turn.fetched.redirect.status;
  ctx.out << "! Redirect (" << status << ") not followed: " << why << "\n";
  ctx.logError(Concat({SchemeName(node.scheme), "://", node.host, node.path, " is moved ", HowMoved(status), " to:\n", shownLocation, "\nnot followed: ", why, "\n"}));
  return RedirectOutcome::kNotFollowed;
}

// True when the redirects remembered from `target` on lead back to `current`
// (or `target` is `current`): following would go round for ever.
bool LeadsBack(MetaRegistry& meta, const std::string& target, const std::string& current) {
  std::unordered_set<std::string_view> seen;
  const std::string* url = &target;
  while (!url->empty()) {
    if (*url == current) return true;
    if (!seen.insert(*url).second) return false;
    const Meta* entry = meta.Find(*url);
    if (!entry) return false;
    url = &entry->redirectTarget;
  }
  return false;
}

// Forgets the redirects remembered along a loop, so that no link is sent round it.
void ForgetLoop(MetaRegistry& meta, const std::string& from) {
  Meta* entry = meta.Find(from);
  while (entry && !entry->redirectTarget.empty()) {
    Meta* next = meta.Find(entry->redirectTarget);
    entry->redirectTarget.clear();
    entry = next;
  }
}

void WriteStub(RunContext& ctx, const DocumentTurn& turn, const Node& target, const std::string& targetUrl) {
  if (ctx.modes.checkOnly || turn.localName.empty()) return;
  const Settings& s = ctx.settings;
  std::string targetFile = WantedLocalName(s, target);
  if (WriteRedirectStub(*s.LOCALPATH, turn.localName, targetFile, targetUrl, turn.htmlByName, ctx.err) ==
      StubOutcome::kNoRoom)
    ctx.out << "(no stub: " << turn.localName << " is the directory of the target)\n";
}

}  // namespace

RedirectOutcome FollowRedirect(RunContext& ctx, DocumentTurn& turn) {
  Node& node = turn.node;
  const RedirectAnswer& answer = turn.fetched.redirect;
  const std::string shown = PrintableExcerpt(answer.location, kMaxUrlLength);
  const ResolvedLocation location = ResolveLocation(answer.location, node.scheme, node.host, node.port, node.path);
  if (location.refusal != LocationRefusal::kNone)
    return NotFollowed(ctx, turn, shown, Concat({"the location ", RefusalText(location.refusal)}));

  const std::string current = CanonicalUrlOf(node);
  const std::string targetUrl = CanonicalUrl(location.scheme, location.host, location.path, location.port);
  if (LeadsBack(ctx.urls.meta, targetUrl, current)) {
    ctx.out << "! Redirect loop: " << targetUrl << " leads back here\n";
    ctx.logError(Concat({"! Redirect loop: ", current, "\n\tredirected to: ", targetUrl}));
    ForgetLoop(ctx.urls.meta, targetUrl);
    return RedirectOutcome::kNotFollowed;
  }
  const Node* known = ctx.urls.queue.Find(location.scheme, location.host, location.path);
  if (!known && node.redirectHops >= ctx.settings.REDIRECTS) {
    ctx.out << "! Too many redirects (more than " << ctx.settings.REDIRECTS << "): " << targetUrl << "\n";
    ctx.logError(Concat({"! Too many redirects: ", current, "\n\tlast to: ", targetUrl}));
    return RedirectOutcome::kNotFollowed;
  }

  const size_t queuedBefore = ctx.urls.queue.size();
  const FollowResult follow = FollowReference(ctx.scanOptions.follow, ctx.urls, location.scheme, location.host,
                                              location.port, location.path, DepthRule::kSame, ctx.out, nullptr);
  if (follow.outcome != RefOutcome::kLocal) return NotFollowed(ctx, turn, shown, RefusedByText(follow.refusedBy));

  Node& target = *ctx.urls.queue.Find(location.scheme, location.host, follow.path);
  if (ctx.urls.queue.size() > queuedBefore) target.redirectHops = node.redirectHops + 1;
  const std::string& remembered = target.meta ? target.meta->url : targetUrl;
  ctx.out << "Redirected (" << answer.status << ") to " << remembered << "\n";
  if (turn.meta) {
    turn.meta->redirectTarget = remembered;
    turn.meta->lastModified = 0;
  }
  node.lastModified = 0;
  WriteStub(ctx, turn, target, remembered);
  return RedirectOutcome::kFollowed;
}

}  // namespace trawler
