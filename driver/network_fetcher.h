// The fetcher of a real run: HTTP over TCP, directly or through the proxy.
#pragma once

#include "driver/document_fetcher.h"

namespace trawler {

class NetworkFetcher final : public DocumentFetcher {
 public:
  FetchOutcome Fetch(const FetchRequest& request, const FetchTarget& target) override;
  FetchOutcome FetchRobots(const FetchRequest& request, const FetchTarget& target, RobotsReading reading) override;
  std::optional<SentRequest> SendAhead(const FetchRequest& request, const FetchTarget& target) override;
};

}  // namespace trawler
