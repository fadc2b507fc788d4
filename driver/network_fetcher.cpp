#include "driver/network_fetcher.h"

#include <unistd.h>

#include <ostream>

#include "base/kinds.h"
#include "base/text.h"
#include "config/realms.h"
#include "driver/run_context.h"
#include "driver/warc_recording.h"

namespace trawler {
namespace {

// Every fetch of the run gets its environment here, so that all of them send
// the same credentials and counters (and, but for robots.txt, the same options).
FetchEnv MakeFetchEnv(RunContext& ctx, const FetchOptions& options, Node& document, Meta* meta,
                      const std::string& localFile, std::ostream& out, std::ostream& err) {
  return FetchEnv{
      .options = options,
      .checkOnly = ctx.modes.checkOnly,
      .headMode = ctx.modes.headMode,
      .document = document,
      .meta = meta,
      .localFile = localFile,
      .credentials = CredentialsFor(ctx.settings.realms, ctx.realm, document.host),
      .realmName = ctx.realm.realmName,
      .byteTotal = ctx.byteTotal,
      .out = out,
      .err = err,
      .logError = ctx.logError,
      .pool = ctx.settings.KEEPALIVE ? &ctx.connections : nullptr,
  };
}

// FetchDocument, with the exchange kept in the WARC archive when there is one.
FetchResult FetchAndRecord(RunContext& ctx, FetchEnv& env, const FetchTarget& target) {
  if (!ctx.warc) return FetchDocument(env, target);
  ExchangeBytes exchange;
  env.exchange = &exchange;
  const std::string date = WarcDateNow();
  const FetchResult result = FetchDocument(env, target);
  RecordExchange(ctx, CanonicalUrlOf(env.document), std::move(exchange), date);
  return result;
}

// robots.txt as `request` names it, asked with `options` into `tempFile`,
// straight to the host also when a proxy is set; `robots` stands for the
// document. The redirect and the status text are told when asked for.
FetchResult FetchRobotsFile(RunContext& ctx, const RobotsRequest& request, const FetchOptions& options,
                            const std::string& tempFile, Node& robots, RedirectAnswer* redirect,
                            std::string* statusText) {
  robots.host = request.host;
  robots.path = request.target;
  robots.port = request.port;
  robots.scheme = request.scheme;
  FetchEnv env = MakeFetchEnv(ctx, options, robots, nullptr, tempFile, ctx.out, ctx.err);
  env.checkOnly = false;
  env.headMode = false;
  env.redirect = redirect;
  env.statusText = statusText;
  const FetchTarget target{request.host, request.target, request.port, true, false, request.scheme == Scheme::kHttps};
  if (target.secure) env.tls = EnsureTlsClient(ctx, ctx.out);
  return FetchAndRecord(ctx, env, target);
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

FetchResult NetworkFetcher::FetchCurrent(RunContext& ctx, const FetchTarget& target) {
  FetchEnv env =
      MakeFetchEnv(ctx, ctx.fetchOptions, *ctx.urls.current, ctx.urls.currentMeta, ctx.localName, ctx.out, ctx.err);
  env.bodyCopy = ctx.modes.checkOnly ? nullptr : &ctx.bodyCopy;
  env.sentAhead = &ctx.sentAhead;
  env.redirect = &ctx.redirect;
  env.styleSheet = &ctx.styleSheet;
  env.statusText = &ctx.statusText;
  if (target.secure) env.tls = EnsureTlsClient(ctx, ctx.out);
  ctx.bodyCopy.complete = false;
  // A DO command reads the stored file before the scan: it must be written at once.
  ctx.bodyCopy.holdWrites = !ctx.settings.DO.any();
  const int refusedBefore = env.tls ? env.tls->certificateRefusals() : 0;
  const FetchResult result = FetchAndRecord(ctx, env, target);
  ctx.certificateRefused = env.tls && env.tls->certificateRefusals() > refusedBefore;
  return result;
}

FetchResult NetworkFetcher::FetchRobots(RunContext& ctx, const Node& document, const std::string& tempFile) {
  Node robots;
  const RobotsRequest request{document.scheme, std::string(document.host), document.port, "/robots.txt"};
  return FetchRobotsFile(ctx, request, ctx.fetchOptions, tempFile, robots, nullptr, nullptr);
}

// As FetchRobots, with the answer told: redirects come back to the caller,
// and no kind switch refuses the file.
FetchResult NetworkFetcher::FetchRobotsAt(RunContext& ctx, const RobotsRequest& request, const std::string& tempFile,
                                          RobotsAnswer& answer) {
  FetchOptions options = ctx.fetchOptions;
  options.followRedirects = true;
  options.refusedKinds = RefusedKinds{};
  Node robots;
  std::string statusText;
  const FetchResult result = FetchRobotsFile(ctx, request, options, tempFile, robots, &answer.redirect, &statusText);
  answer.status = static_cast<int>(ParseLeadingInt(statusText));
  // Headers read, no length announced, and the file removed because nothing came: an empty body.
  answer.emptyBody = result == FetchResult::kFailed && robots.kind != KIND_UNSET && robots.length == 0 &&
                     ::access(tempFile.c_str(), F_OK) != 0;
  return result;
}

// Quiet: a failure here shows when the document's own fetch tries again.
bool NetworkFetcher::SendAhead(RunContext& ctx, Node& next, Meta& meta, const FetchTarget& target) {
  std::ostream& quiet = DiscardStream();
  const std::string noFile;
  FetchEnv env = MakeFetchEnv(ctx, ctx.fetchOptions, next, &meta, noFile, quiet, quiet);
  if (target.secure) env.tls = EnsureTlsClient(ctx, quiet);
  std::optional<SentRequest> sent = trawler::SendAhead(env, target);
  if (!sent) return false;
  ctx.sentAhead.push_back(std::move(*sent));
  return true;
}

}  // namespace trawler
