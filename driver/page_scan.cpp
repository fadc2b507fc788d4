#include "driver/page_scan.h"

#include <memory>
#include <string>

#include "base/text.h"
#include "html/modern_rewrite.h"
#include "html/scanner.h"

namespace trawler {

Flow ScanCurrentDocument(RunContext& ctx, DocumentTurn& turn, PageCopy copy) {
  const bool kept = copy == PageCopy::kKeptFromEarlierRun;
  ctx.scanState.tagState = TAG_NONE;
  if (kept && !ctx.localLinks) ctx.localLinks = std::make_unique<LocalLinkIndex>(ctx.scanOptions.page, ctx.urls.meta);
  const Node& doc = turn.node;
  const bool firstInQueue = &doc == &ctx.urls.queue.front();
  auto mapDocument = [&ctx, &doc, firstInQueue](Scheme scheme, std::string_view host, std::string_view path) {
    std::optional<MappedUrl> parent;
    if (doc.parent) parent = MappedUrl{SchemeName(doc.parent->scheme), doc.parent->host, doc.parent->path};
    ctx.siteMap.MapDocument({SchemeName(scheme), host, path}, parent ? &*parent : nullptr, firstInQueue);
  };
  auto mapReference = [&ctx](Scheme scheme, std::string_view host, std::string_view path) {
    ctx.siteMap.MapReference(ctx.scanState.tagState, {SchemeName(scheme), host, path});
  };
  ScanEnv env{ctx.scanOptions, ctx.urls,    ctx.scanState, ctx.out,
              ctx.err,         mapDocument, mapReference,  kept ? ctx.localLinks.get() : nullptr};
  ScanResult scanned;
  const BodyCopy& body = turn.fetched.body;
  if (!kept && body.held()) {
    std::string page;
    scanned = ScanHeldBody(env, body.bytes, page);
    // After a failed check the document is stored as it came.
    StoreHeldBody(ctx, turn,
                  scanned.failedCheck != InternalCheck::kNone ? std::string_view(body.bytes) : std::string_view(page));
  } else if (!kept && body.complete) {
    scanned = ScanStoredCopy(env, turn.localName, body.bytes);
  } else {
    scanned = ScanHtml(env, turn.localName);
  }
  if (scanned.writeFailed) ForgetCurrentDate(turn);
  if (scanned.failedCheck != InternalCheck::kNone) return FailInternalCheck(ctx, scanned.failedCheck);
  return Flow::kGoOn;
}

Flow ScanCurrentStyleSheet(RunContext& ctx, DocumentTurn& turn) {
  ScanEnv env{ctx.scanOptions, ctx.urls, ctx.scanState, ctx.out, ctx.err, {}, {}, nullptr};
  if (!ctx.localLinks) ctx.localLinks = std::make_unique<LocalLinkIndex>(ctx.scanOptions.page, ctx.urls.meta);
  env.readBack = ctx.localLinks.get();
  const ScanResult scanned = ScanStyleSheet(env, turn.localName);
  if (scanned.writeFailed) ForgetCurrentDate(turn);
  if (scanned.failedCheck != InternalCheck::kNone) return FailInternalCheck(ctx, scanned.failedCheck);
  return Flow::kGoOn;
}

bool IsStyleSheet(const DocumentTurn& turn) {
  const std::string& name = turn.localName;
  return turn.fetched.styleSheet || (name.size() > 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".css"));
}

void StoreHeldBody(RunContext& ctx, DocumentTurn& turn, std::string_view page) {
  BodyCopy& body = turn.fetched.body;
  if (!body.held()) return;
  if (body.WriteHeld(page)) return;
  ctx.err << "\n! Couldn't write to file '" << turn.localName << "'";
  ForgetCurrentDate(turn);
}

void ForgetCurrentDate(DocumentTurn& turn) {
  if (turn.meta) turn.meta->lastModified = 0;
  turn.node.lastModified = 0;
}

}  // namespace trawler
