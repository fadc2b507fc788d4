#include "driver/grabloop.h"

#include <ctime>

#include "base/errorlog.h"
#include "base/kinds.h"
#include "base/text.h"
#include "config/realms.h"
#include "driver/actions.h"
#include "driver/startup.h"
#include "driver/termination.h"
#include "html/scanner.h"
#include "http/fetch.h"
#include "storage/localpath.h"
#include "storage/meta_file.h"
#include "urls/url.h"

namespace trawler {
namespace {

int64_t PauseMilliseconds(const Settings& s) { return s.PAUSE >= 0 ? s.PAUSE : int64_t(s.NICE) * 1000; }

void PauseAfterRequest(RunContext& ctx) {
  const int64_t milliseconds = PauseMilliseconds(ctx.settings);
  if (milliseconds <= 0) return;
  ctx.out << "Zzzz";
  ctx.out.flush();
  SleepMilliseconds(milliseconds);
  ctx.out << "\r    ";
}

// Where a document's request goes: to its host, or as an absolute URL to the proxy.
FetchTarget TargetFor(const Settings& s, const Node& node, bool htmlByName) {
  if (s.PROXY) return {*s.PROXY, CanonicalUrl(node.host, node.path, node.port), s.PPORT, htmlByName, true};
  return {std::string(node.host), std::string(node.path), node.port, htmlByName, false};
}

// Both attempts of one document; returns the final fetch result.
int FetchWithRealmRetry(RunContext& ctx, Node& node) {
  const Settings& s = ctx.settings;
  int result = FETCH_FAILED;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const FetchTarget target = TargetFor(s, node, ctx.htmlByName);
    result = ctx.fetch(ctx, target.host, target.target, target.port, ctx.htmlByName);
    StopIfSignalled(ctx);
    PauseAfterRequest(ctx);
    StopIfSignalled(ctx);
    if (result != FETCH_AUTH_REQUIRED) break;
    int found = FindRealm(s.realms, node.host, ctx.realm.realmName);
    if (found < 0) {
      ctx.err << "! Not defined realm: \"" << ctx.realm.realmName << "\"\n";
      break;
    }
    ctx.realm.current = found;
  }
  return result;
}

// The document's META entry: the one it was queued with, else the first with its URL.
Meta* EntryOf(RunContext& ctx, const Node& node) {
  return node.meta ? node.meta : ctx.urls.meta.Find(CanonicalUrl(node.host, node.path, node.port));
}

// The local file name a document is stored under, before any directory is made.
std::string WantedLocalName(const Settings& s, const Node& node) {
  const std::string_view host = s.FAT ? std::string_view() : node.host;
  const std::string_view path =
      s.FAT ? (node.localName ? std::string_view(*node.localName) : std::string_view()) : node.path;
  return LocalPathFor(*s.LOCALPATH, host, path, *s.DEFAULTNAME);
}

// A host named like the META file would turn it into a directory and stop every save.
bool TakesMetaFilePlace(const Settings& s, const std::string& wanted) {
  const std::string& metaFile = *s.METAFILE;
  return wanted.starts_with(metaFile) && (wanted.size() == metaFile.size() || wanted[metaFile.size()] == '/');
}

// Builds the local name and the HTML-by-name flag; false when the name is refused.
bool PrepareLocalName(RunContext& ctx, const Node& node) {
  ctx.htmlByName = false;
  ctx.localName.clear();
  if (ctx.modes.checkOnly) return true;
  const Settings& s = ctx.settings;
  std::string wanted = WantedLocalName(s, node);
  if (TakesMetaFilePlace(s, wanted)) {
    ctx.err << "! " << wanted << " would take the place of the META file, skipped\n";
    return false;
  }
  std::optional<std::string> name = MakeLocalPath(std::move(wanted), ctx.err, &ctx.knownDirectories);
  if (!name) return false;
  ctx.localName = std::move(*name);
  ctx.htmlByName = IsHtmlByName(ctx.localName);
  return true;
}

// The stored copy of the current document is not what its date says.
void ForgetCurrentDate(RunContext& ctx) {
  if (ctx.urls.currentMeta) ctx.urls.currentMeta->lastModified = 0;
  if (ctx.urls.current) ctx.urls.current->lastModified = 0;
}

// Scans the stored copy of the current document. A copy kept from an earlier
// run holds links this program rewrote; those are read back as their URLs.
void ScanCurrentDocument(RunContext& ctx, bool keptFromEarlierRun) {
  ctx.scanState.tagState = TAG_NONE;
  if (keptFromEarlierRun && !ctx.localLinks)
    ctx.localLinks = std::make_unique<LocalLinkIndex>(ctx.settings, ctx.urls.meta);
  const Node& doc = *ctx.urls.current;
  const bool firstInQueue = &doc == &ctx.urls.queue.front();
  auto mapDocument = [&ctx, &doc, firstInQueue](std::string_view host, std::string_view path) {
    const std::string parentHost(doc.parent ? doc.parent->host : "");
    const std::string parentPath(doc.parent ? doc.parent->path : "");
    ctx.siteMap.MapDocument(host, path, doc.parent ? &parentHost : nullptr, doc.parent ? &parentPath : nullptr,
                            firstInQueue);
  };
  auto mapReference = [&ctx](std::string_view host, std::string_view path) {
    ctx.siteMap.MapReference(ctx.scanState.tagState, host, path);
  };
  ScanEnv env{ctx.settings, ctx.urls,    ctx.scanState, ctx.out,
              ctx.err,      mapDocument, mapReference,  keptFromEarlierRun ? ctx.localLinks.get() : nullptr};
  ScanResult scanned;
  if (!keptFromEarlierRun && ctx.bodyCopy.held()) {
    std::string page;
    scanned = ScanHeldBody(env, ctx.bodyCopy.bytes, page);
    // After a failed check the document is stored as it came.
    StoreHeldBody(ctx, scanned.failedCheck != InternalCheck::kNone ? std::string_view(ctx.bodyCopy.bytes)
                                                                   : std::string_view(page));
  } else if (!keptFromEarlierRun && ctx.bodyCopy.complete) {
    scanned = ScanStoredCopy(env, ctx.localName, ctx.bodyCopy.bytes);
  } else {
    scanned = ScanHTML(env, ctx.localName);
  }
  ctx.urls.currentTagKind = TAG_NONE;
  if (scanned.writeFailed) ForgetCurrentDate(ctx);
  if (scanned.failedCheck != InternalCheck::kNone) AssertionFailed(ctx, scanned.failedCheck);
}

// The first document after queue[index] that this pass fetches, when its
// request can be told now; else nullptr.
Node* NextToFetch(RunContext& ctx, size_t index, Meta*& meta) {
  const Settings& s = ctx.settings;
  RetrievalQueue& queue = ctx.urls.queue;
  for (size_t next = index + 1; next < queue.size(); ++next) {
    Node& node = queue[next];
    if (node.status != 0) continue;
    if (!s.IRO && ctx.robots.NeedsCheck(node.host)) return nullptr;  // robots.txt comes first
    meta = EntryOf(ctx, node);
    if (!meta) return nullptr;
    if (ctx.modes.continueMode && meta->lastModified != 0) continue;
    return &node;
  }
  return nullptr;
}

// Sends the next document's request while the current one is still to be
// scanned and stored, so that the server answers meanwhile. Only where
// nothing may come between the two requests (no pause, no DO command, no time
// limit passed) and the next document's request is known: otherwise, and when
// the request turns out different, that document is fetched as usual.
void SendNextRequestAhead(RunContext& ctx, size_t index) {
  const Settings& s = ctx.settings;
  ctx.sentAhead.reset();
  if (!ctx.requestsAhead || PauseMilliseconds(s) > 0 || s.DO.any()) return;
  if (s.HUP != 0 && std::time(nullptr) >= s.HUP) return;
  Meta* meta = nullptr;
  Node* next = NextToFetch(ctx, index, meta);
  if (!next) return;
  bool htmlByName = false;
  if (!ctx.modes.checkOnly) {
    const std::string wanted = WantedLocalName(s, *next);
    if (TakesMetaFilePlace(s, wanted) || wanted.size() > kMaxLocalName) return;
    htmlByName = IsHtmlByName(wanted);
  }
  std::ostream quiet(nullptr);
  const std::string noFile;
  int64_t byteTotal = ctx.byteTotal;
  std::string realmName = ctx.realm.realmName;
  FetchEnv env{s,
               ctx.modes.checkOnly,
               ctx.modes.headMode,
               *next,
               meta,
               noFile,
               CredentialsFor(s.realms, ctx.realm, next->host),
               realmName,
               byteTotal,
               quiet,
               quiet,
               nullptr};
  ctx.sentAhead = SendAhead(env, TargetFor(s, *next, htmlByName));
}

ActionDocument ActionDocumentOf(const RunContext& ctx, const Node& node) {
  return ActionDocument{CanonicalUrl(node.host, node.path, node.port),
                        ctx.localName,
                        node.lastModified,
                        std::string(node.host),
                        node.depth,
                        node.parent ? CanonicalUrl(node.parent->host, node.parent->path, node.parent->port) : "Top",
                        std::string(node.path)};
}

// The DO command for a document of `kind`: its own kind's, else DEF.
const std::optional<std::string>* CommandFor(const DoCommands& commands, uint8_t kind) {
  const std::optional<std::string>* own = kind == KIND_TEXT    ? &commands.HTML
                                          : kind == KIND_IMAGE ? &commands.IMG
                                          : kind == KIND_AUDIO ? &commands.SND
                                                               : nullptr;
  if (own && *own) return EqualsNoCase(**own, "NOTHING") ? nullptr : own;
  return commands.DEF ? &commands.DEF : nullptr;
}

// The change list in check-only mode; otherwise the LOG line and the DO command.
void RunActions(RunContext& ctx, const Node& node) {
  const Settings& s = ctx.settings;
  ActionDocument doc = ActionDocumentOf(ctx, node);
  if (ctx.modes.checkOnly) {
    AppendLogLine(kChangeListName, "%u\n", doc);
    return;
  }
  if (s.LOGFILE && s.LOGFORMAT) AppendLogLine(*s.LOGFILE, *s.LOGFORMAT, doc);
  if (const std::optional<std::string>* command = CommandFor(s.DO, node.kind)) RunCommand(**command, doc, ctx.out);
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

void RecordOutcome(RunContext& ctx, size_t index, int result) {
  Node& node = ctx.urls.queue[index];
  SendNextRequestAhead(ctx, index);
  if (result < 0) {
    LogError(FailureText(node));
    ctx.out << "\n\n";
    return;
  }
  if (result == FETCH_AUTH_REQUIRED) {
    ctx.out << "! Authorization failed\n";
    return;
  }
  ctx.out << "\n\n";
  if (result == FETCH_OK_HTML) {
    result = FETCH_OK;
    ctx.htmlByName = true;
  }
  if (result == FETCH_OK) RunActions(ctx, node);
  const int32_t maxDeep = ctx.settings.MAXDEEP;
  if (!ctx.modes.checkOnly && (maxDeep == 0 || maxDeep >= node.depth) && ctx.htmlByName)
    ScanCurrentDocument(ctx, result != FETCH_OK);
  StoreHeldBody(ctx, ctx.bodyCopy.bytes);  // not scanned: stored as it came
  node.status = result;
  SaveMetaEveryFifth(ctx);
}

// Reads robots.txt of the document's host (once per host) into DENY. The
// request goes straight to the host, also when a proxy is set.
void CheckRobots(RunContext& ctx, const Node& node) {
  auto fetchToFile = [&ctx, &node](const std::string& tempFile) {
    Node robots;
    robots.host = node.host;
    robots.path = "/robots.txt";
    robots.port = node.port;
    FetchEnv env{ctx.settings,
                 false,
                 false,
                 robots,
                 nullptr,
                 tempFile,
                 CredentialsFor(ctx.settings.realms, ctx.realm, node.host),
                 ctx.realm.realmName,
                 ctx.byteTotal,
                 ctx.out,
                 ctx.err,
                 [](std::string_view text) { LogError(text); }};
    return FetchDocument(env, FetchTarget{std::string(node.host), "/robots.txt", node.port, true, false});
  };
  ctx.robots.CheckRobots(std::string(node.host), fetchToFile, ctx.settings.DENY, ctx.out, ctx.err);
  StopIfSignalled(ctx);
}

// Returns false when the time limit ends all passes.
bool ProcessNode(RunContext& ctx, size_t index) {
  Node& node = ctx.urls.queue[index];
  const Settings& s = ctx.settings;
  if (s.HUP != 0 && std::time(nullptr) >= s.HUP) {
    ctx.err << "It's the time of the hang up...";
    return false;
  }
  if (node.status != 0) return true;
  ctx.urls.current = &node;
  if (!s.IRO && ctx.robots.NeedsCheck(node.host)) CheckRobots(ctx, node);
  Meta* meta = EntryOf(ctx, node);
  if (!meta) AssertionFailed(ctx, InternalCheck::kCurrentMeta);
  ctx.urls.currentMeta = meta;
  if (ctx.modes.continueMode && meta->lastModified != 0) return true;

  ctx.out << "Connect: " << node.host << "\nFile: " << node.path << "\n";
  if (!PrepareLocalName(ctx, node)) return true;
  const int result = FetchWithRealmRetry(ctx, node);
  RecordOutcome(ctx, index, result);
  return true;
}

}  // namespace

int FetchCurrentDocument(RunContext& ctx, std::string_view host, std::string_view target, int port, bool htmlByName) {
  Node& doc = *ctx.urls.current;
  FetchEnv env{ctx.settings,
               ctx.modes.checkOnly,
               ctx.modes.headMode,
               doc,
               ctx.urls.currentMeta,
               ctx.localName,
               CredentialsFor(ctx.settings.realms, ctx.realm, doc.host),
               ctx.realm.realmName,
               ctx.byteTotal,
               ctx.out,
               ctx.err,
               [](std::string_view text) { LogError(text); },
               ctx.modes.checkOnly ? nullptr : &ctx.bodyCopy,
               &ctx.sentAhead};
  ctx.bodyCopy.complete = false;
  // A DO command reads the stored file before the scan: it must be written at once.
  ctx.bodyCopy.holdWrites = !ctx.settings.DO.any();
  FetchTarget fetchTarget{std::string(host), std::string(target), port, htmlByName, ctx.settings.PROXY.has_value()};
  return FetchDocument(env, fetchTarget);
}

bool IsHtmlByName(std::string_view localName) {
  size_t dot = localName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = localName.substr(dot);
  return StartsWithNoCase(ext, ".htm") || StartsWithNoCase(ext, ".shtm");
}

std::string FailureText(const Node& node) {
  if (!node.parent) return Concat({"! Fail: http://", node.host, node.path, "\n\tfirst reference: [Top]"});
  return Concat(
      {"! Fail: http://", node.host, node.path, "\n\tfirst reference: http://", node.parent->host, node.parent->path});
}

void StoreHeldBody(RunContext& ctx, std::string_view page) {
  if (!ctx.bodyCopy.held()) return;
  if (ctx.bodyCopy.WriteHeld(page)) return;
  ctx.err << "\n! Couldn't write to file '" << ctx.localName << "'";
  ForgetCurrentDate(ctx);
}

void RunGrabLoop(RunContext& ctx) {
  bool timeLeft = true;
  for (int pass = 0; timeLeft && pass < ctx.settings.MAXTRIES; ++pass) {
    for (size_t i = 0; i < ctx.urls.queue.size(); ++i) {
      StopIfSignalled(ctx);
      if (!ProcessNode(ctx, i)) {
        timeLeft = false;
        break;
      }
    }
  }
  ctx.sentAhead.reset();
  ctx.urls.current = nullptr;
  ctx.urls.currentMeta = nullptr;
  StopIfSignalled(ctx);
  if (!ctx.modes.checkOnly) ctx.siteMap.Close();
  ctx.out << "\n\nGrab complete, total " << ctx.byteTotal << " bytes\n";
}

}  // namespace trawler
