#include "driver/send_ahead.h"

#include <ctime>

#include "driver/document_fetcher.h"
#include "driver/host_pause.h"
#include "driver/local_name.h"
#include "storage/localpath.h"

namespace trawler {
namespace {

// The first document after queue[index] that this pass fetches, when its
// request can be told now; else nullptr.
Node* NextToFetch(RunContext& ctx, size_t index, Meta*& meta) {
  const Settings& s = ctx.settings;
  RetrievalQueue& queue = ctx.urls.queue;
  for (size_t next = index + 1; next < queue.size(); ++next) {
    Node& node = queue[next];
    if (node.done) continue;
    if (!s.IRO && ctx.robots.NeedsCheck(node.host)) return nullptr;  // robots.txt comes first
    meta = EntryOf(ctx, node);
    if (!meta) return nullptr;
    if (ctx.modes.continueMode && meta->lastModified != 0) continue;
    return &node;
  }
  return nullptr;
}

}  // namespace

int64_t PauseMilliseconds(const Settings& s) { return s.PAUSE >= 0 ? s.PAUSE : int64_t(s.NICE) * 1000; }

void SendNextRequestAhead(RunContext& ctx, size_t index) {
  const Settings& s = ctx.settings;
  ctx.sentAhead.reset();
  if (!ctx.fetcher || s.DO.any()) return;
  if (s.HUP != 0 && std::time(nullptr) >= s.HUP) return;
  Meta* meta = nullptr;
  Node* next = NextToFetch(ctx, index, meta);
  if (!next || PauseMillisecondsFor(ctx, next->host) > 0) return;
  bool htmlByName = false;
  if (!ctx.modes.checkOnly) {
    const std::string wanted = WantedLocalName(s, *next);
    if (TakesMetaFilePlace(s, wanted) || wanted.size() > kMaxLocalName) return;
    htmlByName = IsHtmlByName(wanted);
  }
  ctx.fetcher->SendAhead(ctx, *next, *meta, TargetFor(s, *next, htmlByName));
}

}  // namespace trawler
