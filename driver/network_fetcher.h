// The fetcher of a real run: HTTP over TCP, directly or through the proxy.
#pragma once

#include <ostream>

#include "driver/document_fetcher.h"

namespace trawler {

// The run's TLS client, made at its first use: loading the TLS library's
// tables costs several megabytes that a run without https does not pay. On a
// failure (a CA file that cannot be loaded) the reason goes to `out` and the
// result is nullptr.
TlsClient* EnsureTlsClient(RunContext& ctx, std::ostream& out);

class NetworkFetcher final : public DocumentFetcher {
 public:
  FetchResult FetchCurrent(RunContext& ctx, const FetchTarget& target) override;
  FetchResult FetchRobots(RunContext& ctx, const Node& document, const std::string& tempFile) override;
  FetchResult FetchRobotsAt(RunContext& ctx, const RobotsRequest& request, const std::string& tempFile,
                            RobotsAnswer& answer) override;
  bool SendAhead(RunContext& ctx, Node& next, Meta& meta, const FetchTarget& target) override;
};

}  // namespace trawler
