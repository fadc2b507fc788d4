#include "driver/page_scan.h"

#include <memory>
#include <string>

#include "base/text.h"
#include "html/modern_rewrite.h"
#include "html/scanner.h"

namespace trawler {

Flow ScanCurrentDocument(RunContext& ctx, PageCopy copy) {
  const bool kept = copy == PageCopy::kKeptFromEarlierRun;
  ctx.scanState.tagState = TAG_NONE;
  if (kept && !ctx.localLinks) ctx.localLinks = std::make_unique<LocalLinkIndex>(ctx.scanOptions.page, ctx.urls.meta);
  const Node& doc = *ctx.urls.current;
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
  if (!kept && ctx.bodyCopy.held()) {
    std::string page;
    scanned = ScanHeldBody(env, ctx.bodyCopy.bytes, page);
    // After a failed check the document is stored as it came.
    StoreHeldBody(ctx, scanned.failedCheck != InternalCheck::kNone ? std::string_view(ctx.bodyCopy.bytes)
                                                                   : std::string_view(page));
  } else if (!kept && ctx.bodyCopy.complete) {
    scanned = ScanStoredCopy(env, ctx.localName, ctx.bodyCopy.bytes);
  } else {
    scanned = ScanHtml(env, ctx.localName);
  }
  if (scanned.writeFailed) ForgetCurrentDate(ctx);
  if (scanned.failedCheck != InternalCheck::kNone) return FailInternalCheck(ctx, scanned.failedCheck);
  return Flow::kGoOn;
}

Flow ScanCurrentStyleSheet(RunContext& ctx) {
  ScanEnv env{ctx.scanOptions, ctx.urls, ctx.scanState, ctx.out, ctx.err, {}, {}, nullptr};
  if (!ctx.localLinks) ctx.localLinks = std::make_unique<LocalLinkIndex>(ctx.scanOptions.page, ctx.urls.meta);
  env.readBack = ctx.localLinks.get();
  const ScanResult scanned = ScanStyleSheet(env, ctx.localName);
  if (scanned.writeFailed) ForgetCurrentDate(ctx);
  if (scanned.failedCheck != InternalCheck::kNone) return FailInternalCheck(ctx, scanned.failedCheck);
  return Flow::kGoOn;
}

bool IsStyleSheet(const RunContext& ctx) {
  const std::string& name = ctx.localName;
  return ctx.styleSheet || (name.size() > 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".css"));
}

void StoreHeldBody(RunContext& ctx, std::string_view page) {
  if (!ctx.bodyCopy.held()) return;
  if (ctx.bodyCopy.WriteHeld(page)) return;
  ctx.err << "\n! Couldn't write to file '" << ctx.localName << "'";
  ForgetCurrentDate(ctx);
}

void ForgetCurrentDate(RunContext& ctx) {
  if (ctx.urls.currentMeta) ctx.urls.currentMeta->lastModified = 0;
  if (ctx.urls.current) ctx.urls.current->lastModified = 0;
}

}  // namespace trawler
