#include "driver/fetch_step.h"

#include <unistd.h>

#include "archive/warc_exchange.h"
#include "base/kinds.h"
#include "base/text.h"
#include "config/realms.h"
#include "driver/fetch_texts.h"
#include "driver/warc_recording.h"

namespace trawler {
namespace {

// Every fetch of the run is asked here, so that all of them send the same
// credentials and counters (and, but for robots.txt, the same options).
FetchRequest RequestFor(RunContext& ctx, const FetchOptions& options, const Node& document) {
  return FetchRequest{
      .options = options,
      .checkOnly = ctx.modes.checkOnly,
      .headMode = ctx.modes.headMode,
      .document = document,
      .credentials = CredentialsFor(ctx.settings.realms, ctx.realm, document.host),
      .byteTotal = ctx.byteTotal,
      .recordExchange = ctx.warc != nullptr,
      .pool = ctx.settings.KEEPALIVE ? &ctx.connections : nullptr,
  };
}

// What every outcome tells the run: the bytes announced, the realm a 401 named,
// and the exchange for the archive (`date`: when it began).
void TakeOutcome(RunContext& ctx, const Node& document, FetchOutcome& outcome, const std::string& date) {
  if (outcome.announcedBytes) ctx.byteTotal = *outcome.announcedBytes;
  if (outcome.realm) ctx.realm.realmName = *outcome.realm;
  if (ctx.warc) RecordExchange(ctx, CanonicalUrlOf(document), std::move(outcome.exchange), date);
}

std::string ArchiveDate(const RunContext& ctx) { return ctx.warc ? WarcDateNow() : std::string(); }

// robots.txt as `request` names it, asked with `options` into `tempFile`,
// straight to the host also when a proxy is set.
FetchOutcome FetchRobotsOutcome(RunContext& ctx, const RobotsRequest& request, const FetchOptions& options,
                                const std::string& tempFile, RobotsReading reading) {
  Node robots;
  robots.host = request.host;
  robots.path = request.target;
  robots.port = request.port;
  robots.scheme = request.scheme;
  FetchTexts texts(ctx.out, ctx.err, ctx.logError, robots);
  FetchRequest asked = RequestFor(ctx, options, robots);
  asked.checkOnly = false;
  asked.headMode = false;
  asked.localFile = tempFile;
  asked.listener = &texts;
  const FetchTarget target{request.host, request.target, request.port, true, false, request.scheme == Scheme::kHttps};
  if (target.secure) asked.tls = EnsureTlsClient(ctx, ctx.out);
  const std::string date = ArchiveDate(ctx);
  FetchOutcome outcome = ctx.fetcher->FetchRobots(asked, target, reading);
  TakeOutcome(ctx, robots, outcome, date);
  return outcome;
}

}  // namespace

TlsClient* EnsureTlsClient(RunContext& ctx, std::ostream& out) {
  if (!ctx.tls) {
    std::string error;
    ctx.tls = TlsClient::Create(TlsSettings{ctx.settings.CAFILE, ctx.settings.INSECURE}, error);
    if (!ctx.tls) out << "! " << error << "\n";
  }
  return ctx.tls.get();
}

FetchResult FetchTurn(RunContext& ctx, DocumentTurn& turn, const FetchTarget& target) {
  Node& node = turn.node;
  FetchTexts texts(ctx.out, ctx.err, ctx.logError, node);
  FetchRequest request = RequestFor(ctx, ctx.fetchOptions, node);
  request.knownDate = turn.meta ? turn.meta->lastModified : 0;
  request.localFile = turn.localName;
  request.keepHtmlCopy = !ctx.modes.checkOnly;
  // A DO command reads the stored file before the scan: it must be written at once.
  request.holdHtmlWrites = !ctx.settings.DO.any();
  request.listener = &texts;
  request.window = &ctx.requests;
  if (target.secure) request.tls = EnsureTlsClient(ctx, ctx.out);
  const std::string date = ArchiveDate(ctx);
  turn.fetched = ctx.fetcher->Fetch(request, target);
  RecordInDocument(turn.fetched, node, turn.meta);
  TakeOutcome(ctx, node, turn.fetched, date);
  return turn.fetched.result;
}

FetchResult FetchRobotsFile(RunContext& ctx, const Node& document, const std::string& tempFile) {
  const RobotsRequest request{document.scheme, std::string(document.host), document.port, "/robots.txt"};
  // Its redirects are not followed: a 301 or 302 is logged as moved.
  FetchOptions options = ctx.fetchOptions;
  options.followRedirects = false;
  return FetchRobotsOutcome(ctx, request, options, tempFile, RobotsReading::kDenyPatterns).result;
}

FetchResult FetchRobotsRules(RunContext& ctx, const RobotsRequest& request, const std::string& tempFile,
                             RobotsAnswer& answer) {
  FetchOptions options = ctx.fetchOptions;
  options.followRedirects = true;
  options.refusedKinds = RefusedKinds{};
  const FetchOutcome outcome = FetchRobotsOutcome(ctx, request, options, tempFile, RobotsReading::kHostRules);
  answer.redirect = outcome.redirect;
  answer.status = static_cast<int>(ParseLeadingInt(outcome.statusText));
  // Headers read, no length announced, and the file removed because nothing came: an empty body.
  answer.emptyBody = outcome.result == FetchResult::kFailed && outcome.kind != KIND_UNSET && outcome.length == 0 &&
                     ::access(tempFile.c_str(), F_OK) != 0;
  return outcome.result;
}

bool SendRequestAhead(RunContext& ctx, Node& next, Meta& meta, size_t position, const FetchTarget& target) {
  FetchRequest request = RequestFor(ctx, ctx.fetchOptions, next);
  request.knownDate = meta.lastModified;
  if (target.secure) request.tls = EnsureTlsClient(ctx, DiscardStream());
  std::optional<SentRequest> sent = ctx.fetcher->SendAhead(request, target);
  if (!sent) return false;
  ctx.requests.Add(std::move(*sent), position);
  return true;
}

}  // namespace trawler
