#include "driver/send_ahead.h"

#include <algorithm>
#include <ctime>

#include "driver/fetch_step.h"
#include "driver/host_pause.h"
#include "driver/local_name.h"
#include "driver/options.h"
#include "storage/localpath.h"

namespace trawler {
namespace {

// Answers that arrived before their turn wait in memory up to this many bytes
// in all; beyond it they wait in their connections.
constexpr size_t kEarlyAnswerBytes = 16 * 1024 * 1024;
// Requests waiting for their turn, answered or not, per connection allowed.
constexpr size_t kMaxSentAhead = 4;

// Whether queue[next]'s request can be told now; `skip` when this pass does
// not fetch it at all.
bool Sendable(RunContext& ctx, Node& node, Meta*& meta, bool& skip) {
  const Settings& s = ctx.settings;
  skip = node.done;
  if (skip) return false;
  // robots.txt of a host is asked for before anything else of it.
  if (!s.IRO && !ctx.robots.Handled(node.host)) return false;
  // A document its host's rules (RFC9309) disallow is refused in its turn, unasked.
  skip = !ctx.robots.Allowed(node.host, node.path);
  if (skip) return false;
  meta = EntryOf(ctx, node);
  if (!meta) return false;
  skip = ctx.modes.continueMode && meta->lastModified != 0;
  return !skip;
}

}  // namespace

void SendRequestsAhead(RunContext& ctx, size_t index, bool currentInFlight) {
  const Settings& s = ctx.settings;
  RequestWindow& window = ctx.requests;
  window.DropBefore(currentInFlight ? index : index + 1);
  if (!ctx.fetcher || PauseMilliseconds(s) > 0 || s.DO.any()) return window.Clear();
  if (s.HUP != 0 && std::time(nullptr) >= s.HUP) return window.Clear();
  const size_t connections = ConnectionsAllowed(s);
  const size_t wanted = connections - (currentInFlight ? 1 : 0);
  // Connections that opened meanwhile send their requests; answers that
  // arrived whole free their kept connections for the next requests.
  window.Tend(s.KEEPALIVE ? &ctx.connections : nullptr, kEarlyAnswerBytes);
  size_t inFlight = window.Unanswered();
  RetrievalQueue& queue = ctx.urls.queue;
  size_t next = window.empty() ? index + 1 : window.LastPosition() + 1;
  for (; inFlight < wanted && window.size() < kMaxSentAhead * connections && next < queue.size(); ++next) {
    Node& node = queue[next];
    Meta* meta = nullptr;
    bool skip = false;
    if (!Sendable(ctx, node, meta, skip)) {
      if (skip) continue;
      return;
    }
    // A host with a pause gets one request at a time, in its turn.
    if (PauseMillisecondsFor(ctx, node.host) > 0) return;
    bool htmlByName = false;
    if (!ctx.modes.checkOnly) {
      const std::string localName = WantedLocalName(s, node);
      if (TakesMetaFilePlace(s, localName) || localName.size() > kMaxLocalName) return;
      htmlByName = IsHtmlByName(localName);
    }
    // A request that could not be sent is tried again in its turn.
    if (!SendRequestAhead(ctx, node, *meta, next, TargetFor(s, node, htmlByName))) return;
    ++inFlight;
  }
}

}  // namespace trawler
