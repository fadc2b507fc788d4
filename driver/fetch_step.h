// The driver's side of a fetch: the request built from the run and the
// document, the outcome written back into the document, its META entry, the
// run's counters and the archive.
#pragma once

#include <ostream>
#include <string>

#include "driver/document_fetcher.h"
#include "driver/document_turn.h"
#include "driver/run_context.h"

namespace trawler {

// The run's TLS client, made at its first use: loading the TLS library's
// tables costs several megabytes that a run without https does not pay. On a
// failure (a CA file that cannot be loaded) the reason goes to `out` and the
// result is nullptr.
TlsClient* EnsureTlsClient(RunContext& ctx, std::ostream& out);

// Fetches the turn's document into its local name; what came of it is in
// turn.fetched.
FetchResult FetchTurn(RunContext& ctx, DocumentTurn& turn, const FetchTarget& target);

// Fetches robots.txt of `document`'s host and port into `tempFile`.
FetchResult FetchRobotsFile(RunContext& ctx, const Node& document, const std::string& tempFile);

// Fetches the robots.txt `request` names into `tempFile` whatever its kind,
// straight from that server, and tells its status in `answer`; a redirect is
// not followed but reported there.
FetchResult FetchRobotsRules(RunContext& ctx, const RobotsRequest& request, const std::string& tempFile,
                             RobotsAnswer& answer);

// Sends the request of `next` (queue `position`) ahead into the request
// window; false when nothing was sent. Quiet: a failure here shows when the
// document's own fetch tries again.
bool SendRequestAhead(RunContext& ctx, Node& next, Meta& meta, size_t position, const FetchTarget& target);

}  // namespace trawler
