#include "driver/grabloop.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "base/text.h"
#include "config/realms.h"
#include "driver/document_actions.h"
#include "driver/document_turn.h"
#include "driver/fetch_step.h"
#include "driver/host_pause.h"
#include "driver/local_name.h"
#include "driver/options.h"
#include "driver/page_scan.h"
#include "driver/progress_display.h"
#include "driver/redirects.h"
#include "driver/send_ahead.h"
#include "driver/stubs.h"
#include "storage/meta_file.h"

namespace trawler {
namespace {

bool TimeLimitPassed(const Settings& s) { return s.HUP != 0 && std::time(nullptr) >= s.HUP; }

void PauseAfterRequest(RunContext& ctx, const Node& node) {
  const int64_t milliseconds = PauseMillisecondsFor(ctx, node.host);
  if (milliseconds <= 0) return;
  ctx.out << "Zzzz";
  ctx.out.flush();
  SleepMilliseconds(milliseconds);
  ctx.out << "\r    ";
}

// Both attempts of one document: after a 401 the realm table is consulted and
// the request made once more with the credentials it names.
Flow FetchWithRealmRetry(RunContext& ctx, DocumentTurn& turn, FetchResult& result) {
  const Settings& s = ctx.settings;
  Node& node = turn.node;
  result = FetchResult::kFailed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    result = FetchTurn(ctx, turn, TargetFor(s, node, turn.htmlByName));
    if (CheckForStop(ctx) == Flow::kStop) return Flow::kStop;
    PauseAfterRequest(ctx, node);
    if (CheckForStop(ctx) == Flow::kStop) return Flow::kStop;
    if (result != FetchResult::kAuthRequired) break;
    const int found = FindRealm(s.realms, node.host, ctx.realm.realmName);
    if (found < 0) {
      ctx.err << "! Not defined realm: \"" << ctx.realm.realmName << "\"\n";
      break;
    }
    ctx.realm.current = found;
  }
  return Flow::kGoOn;
}

// Each save rewrites the whole registry, so on a large grab the saves would
// cost O(N^2). A save is skipped while the saves so far took more than a
// tenth of the run; the next multiple of five tries again.
void SaveMetaEveryFifth(RunContext& ctx) {
  if (++ctx.completedSinceSave < 5) return;
  ctx.completedSinceSave = 0;
  const auto start = std::chrono::steady_clock::now();
  if (ctx.metaSaveTime * 10 > start - ctx.runStart) return;
  SaveMetaFile(*ctx.settings.METAFILE, ctx.urls.meta, ctx.modes.checkOnly, ctx.out);
  ctx.metaSaveTime += std::chrono::steady_clock::now() - start;
}

bool WantsFailureStub(const RunContext& ctx, const Node& node) {
  return ctx.settings.MODERN && !ctx.modes.checkOnly && node.parent;
}

// With MODERN, pages that link to a document that could not be fetched lead
// to a page that says so (`what` happened); a later fetch replaces it.
void PutFailureStub(RunContext& ctx, const DocumentTurn& turn, std::string_view what) {
  if (!WantsFailureStub(ctx, turn.node) || turn.localName.empty()) return;
  (void)WriteFailureStub(turn.localName, FailureStubPage(what, CanonicalUrlOf(turn.node)));
}

void PutFailureStub(RunContext& ctx, const DocumentTurn& turn, FetchResult result) {
  if (result == FetchResult::kSkipped) return PutFailureStub(ctx, turn, "its kind is not fetched");
  if (result == FetchResult::kLimit) return PutFailureStub(ctx, turn, "over the download limit");
  const std::string& status = turn.fetched.statusText;
  PutFailureStub(ctx, turn, status.empty() ? "no answer" : "the server answered " + status);
}

// A document that failed stays pending for the next pass.
void RecordFailure(RunContext& ctx, const DocumentTurn& turn) {
  ctx.logError(FailureText(turn.node));
  PutFailureStub(ctx, turn, FetchResult::kFailed);
  ctx.out << "\n\n";
}

// What follows an answer: the actions of a stored document, the scan of its
// page (the copy just stored, or the one kept from an earlier run when this
// answer stored nothing), the write of a held page, the periodic META save.
Flow RecordAnswer(RunContext& ctx, DocumentTurn& turn, FetchResult result) {
  Node& node = turn.node;
  // A followed redirect leaves a stub at the local name, no page to scan.
  const bool followed = result == FetchResult::kMoved && turn.fetched.redirect.toFollow &&
                        FollowRedirect(ctx, turn) == RedirectOutcome::kFollowed;
  if (!followed && turn.meta) turn.meta->redirectTarget.clear();
  ctx.out << "\n\n";
  if (result == FetchResult::kOkHtmlByType) turn.htmlByName = true;
  const bool storedNow = IsStored(result);
  if (storedNow) RunDocumentActions(ctx, turn);
  const int32_t maxDeep = ctx.settings.MAXDEEP;
  if (!ctx.modes.checkOnly && !followed && (maxDeep == 0 || maxDeep >= node.depth) && turn.htmlByName) {
    const PageCopy copy = storedNow ? PageCopy::kJustStored : PageCopy::kKeptFromEarlierRun;
    if (ScanCurrentDocument(ctx, turn, copy) == Flow::kStop) return Flow::kStop;
  }
  if (ctx.settings.MODERN && !ctx.modes.checkOnly && !followed && !turn.htmlByName && IsStyleSheet(turn) &&
      ScanCurrentStyleSheet(ctx, turn) == Flow::kStop)
    return Flow::kStop;
  StoreHeldBody(ctx, turn, turn.fetched.body.bytes);  // not scanned: stored as it came
  // An answer that left nothing where pages link to it (moved, skipped, over the limit).
  if (!storedNow && !followed && result != FetchResult::kNotModified) PutFailureStub(ctx, turn, result);
  node.done = true;
  SaveMetaEveryFifth(ctx);
  return Flow::kGoOn;
}

// REPORT: what came of the document, one line, written at once.
void ReportOutcome(RunContext& ctx, const DocumentTurn& turn, FetchResult result) {
  const Node& node = turn.node;
  const FetchOutcome& fetched = turn.fetched;
  DocumentFacts facts{.statusText = fetched.statusText,
                      .localFile = IsStored(result) && !ctx.modes.checkOnly ? turn.localName : std::string_view(),
                      .location = fetched.redirect.location,
                      .bytes = node.length,
                      .checkOnly = ctx.modes.checkOnly,
                      .redirectFollowed = fetched.redirect.toFollow};
  // A page held for its rewrite is not written yet: its body is counted as it came.
  struct stat stored {};
  if (!facts.localFile.empty() && fetched.body.complete)
    facts.bytes = static_cast<int64_t>(fetched.body.bytes.size());
  else if (!facts.localFile.empty() && ::stat(turn.localName.c_str(), &stored) == 0)
    facts.bytes = stored.st_size;
  ctx.report->Write(DocumentLine(CanonicalUrlOf(node), node.parent ? CanonicalUrlOf(*node.parent) : std::string(),
                                 node.depth, result, facts));
  ctx.report->Flush();
}

Flow RecordOutcome(RunContext& ctx, DocumentTurn& turn, FetchResult result) {
  if (ctx.report) ReportOutcome(ctx, turn, result);
  if (ctx.settings.FAILSTATUS) ctx.failures.Record(turn.index, turn.fetched);
  SendRequestsAhead(ctx, turn.index, false);
  if (ctx.progress) ctx.progress->Record(IsFailureOrUnauthorized(result));
  if (IsFailure(result)) {
    RecordFailure(ctx, turn);
    return Flow::kGoOn;
  }
  if (result == FetchResult::kAuthRequired) {
    PutFailureStub(ctx, turn, result);
    ctx.out << "! Authorization failed\n";
    return Flow::kGoOn;
  }
  return RecordAnswer(ctx, turn, result);
}

// Reads robots.txt of the document's host (once per host): with RFC9309 into
// the host's rules, which the scan consults from then on; otherwise into the
// scan's deny patterns.
Flow CheckRobots(RunContext& ctx, const Node& node) {
  if (ctx.settings.RFC9309) {
    if (!ctx.scanOptions.follow.robotsAllow) {
      ctx.scanOptions.follow.robotsAllow = [&robots = ctx.robots](std::string_view host, std::string_view path) {
        return robots.Allowed(host, path);
      };
    }
    auto fetch = [&ctx](const RobotsRequest& request, const std::string& tempFile, RobotsAnswer& answer) {
      return FetchRobotsRules(ctx, request, tempFile, answer);
    };
    ctx.robots.ReadRules(RobotsRequest{node.scheme, std::string(node.host), node.port}, fetch, ctx.out, ctx.err);
    return CheckForStop(ctx);
  }
  auto fetchToFile = [&ctx, &node](const std::string& tempFile) {
    return FetchRobotsFile(ctx, node, tempFile);
  };
  ctx.robots.CheckRobots(std::string(node.host), fetchToFile, ctx.scanOptions.follow.denied, ctx.out, ctx.err);
  return CheckForStop(ctx);
}

void RefuseByRobots(RunContext& ctx, DocumentTurn& turn) {
  Node& node = turn.node;
  const std::string url = CanonicalUrlOf(node);
  const std::string from = node.parent ? CanonicalUrlOf(*node.parent) : std::string();
  ctx.out << "! robots.txt disallows " << url << ": not fetched\n\n";
  ctx.logError(Concat({"! Disallowed by robots.txt: ", url, "\n\tfirst reference: ", from.empty() ? "[Top]" : from}));
  if (ctx.report) {
    ctx.report->Write(ReferenceLine(
        url, from, node.depth,
        FollowResult{
            .outcome = RefOutcome::kAbsolute, .refusedBy = RefusedBy::kRobots, .path = std::string(node.path)}));
    ctx.report->Flush();
  }
  if (WantsFailureStub(ctx, node) && PrepareLocalName(ctx, turn)) PutFailureStub(ctx, turn, "robots.txt disallows it");
  node.done = true;
}

enum class Step { kNext, kTimeUp, kStop };

// A turn cut short (a stop, an allocation failure) may hold a page fetched
// but not yet written: it is left to the exit step, which stores it.
class UnstoredPageKeeper {
 public:
  UnstoredPageKeeper(RunContext& ctx, std::unique_ptr<DocumentTurn>& turn) : ctx_(ctx), turn_(turn) {}
  UnstoredPageKeeper(const UnstoredPageKeeper&) = delete;
  UnstoredPageKeeper& operator=(const UnstoredPageKeeper&) = delete;
  ~UnstoredPageKeeper() {
    if (turn_ && turn_->fetched.body.held()) ctx_.unstoredPage = std::move(turn_);
  }

 private:
  RunContext& ctx_;
  std::unique_ptr<DocumentTurn>& turn_;
};

Step ProcessNode(RunContext& ctx, size_t index) {
  Node& node = ctx.urls.queue[index];
  const Settings& s = ctx.settings;
  if (TimeLimitPassed(s)) {
    ctx.err << "It's the time of the hang up...";
    return Step::kTimeUp;
  }
  if (node.done) return Step::kNext;
  ctx.urls.current = &node;
  if (!s.IRO && ctx.robots.NeedsCheck(node.host) && CheckRobots(ctx, node) == Flow::kStop) return Step::kStop;
  Meta* meta = EntryOf(ctx, node);
  if (!meta) {
    (void)FailInternalCheck(ctx, InternalCheck::kCurrentMeta);
    return Step::kStop;
  }
  ctx.urls.currentMeta = meta;
  // A remembered redirect counts as done: its target has an entry of its own.
  if (ctx.modes.continueMode && (meta->lastModified != 0 || !meta->redirectTarget.empty())) return Step::kNext;
  auto turn = std::make_unique<DocumentTurn>(index, node);
  turn->meta = meta;
  const UnstoredPageKeeper keeper(ctx, turn);
  // No request goes to a URL that its host's rules (read with RFC9309 only)
  // disallow, whenever it was queued: before they were read, or at start.
  if (!ctx.robots.Allowed(node.host, node.path)) {
    RefuseByRobots(ctx, *turn);
    return Step::kNext;
  }

  ctx.out << "Connect: " << node.host << "\nFile: " << node.path << "\n";
  if (!PrepareLocalName(ctx, *turn)) return Step::kNext;
  if (ConnectionsAllowed(ctx.settings) > 1) SendRequestsAhead(ctx, index, true);
  FetchResult result;
  if (FetchWithRealmRetry(ctx, *turn, result) == Flow::kStop) return Step::kStop;
  return RecordOutcome(ctx, *turn, result) == Flow::kStop ? Step::kStop : Step::kNext;
}

// The passes; kStop as soon as the run must stop.
Flow RunPasses(RunContext& ctx) {
  for (int pass = 0; pass < ctx.settings.MAXTRIES; ++pass) {
    ctx.requests.Clear();  // each pass sends from its own first document on
    for (size_t i = 0; i < ctx.urls.queue.size(); ++i) {
      if (CheckForStop(ctx) == Flow::kStop) return Flow::kStop;
      switch (ProcessNode(ctx, i)) {
        case Step::kNext: break;
        case Step::kTimeUp: return Flow::kGoOn;
        case Step::kStop: return Flow::kStop;
      }
    }
  }
  return Flow::kGoOn;
}

}  // namespace

std::string FailureText(const Node& node) {
  const std::string_view scheme = SchemeName(node.scheme);
  if (!node.parent) return Concat({"! Fail: ", scheme, "://", node.host, node.path, "\n\tfirst reference: [Top]"});
  return Concat({"! Fail: ", scheme, "://", node.host, node.path, "\n\tfirst reference: ",
                 SchemeName(node.parent->scheme), "://", node.parent->host, node.parent->path});
}

Flow RunGrabLoop(RunContext& ctx) {
  {
    ProgressDisplay progress(ctx);
    if (RunPasses(ctx) == Flow::kStop) return Flow::kStop;
  }
  ctx.requests.Clear();
  ctx.connections.Clear();
  ctx.urls.current = nullptr;
  ctx.urls.currentMeta = nullptr;
  if (CheckForStop(ctx) == Flow::kStop) return Flow::kStop;
  if (!ctx.modes.checkOnly) ctx.siteMap.Close();
  ctx.out << "\n\nGrab complete, total " << ctx.byteTotal << " bytes\n";
  return Flow::kGoOn;
}

}  // namespace trawler
