// The fetcher of a real run: HTTP over TCP, directly or through the proxy.
#pragma once

#include "driver/document_fetcher.h"

namespace trawler {

class NetworkFetcher final : public DocumentFetcher {
 public:
  FetchResult FetchCurrent(RunContext& ctx, const FetchTarget& target) override;
  FetchResult FetchRobots(RunContext& ctx, const Node& document, const std::string& tempFile) override;
  void SendAhead(RunContext& ctx, Node& next, Meta& meta, const FetchTarget& target) override;
};

}  // namespace trawler
