#include "driver/network_fetcher.h"

namespace trawler {

FetchOutcome NetworkFetcher::Fetch(const FetchRequest& request, const FetchTarget& target) {
  return FetchDocument(request, target);
}

FetchOutcome NetworkFetcher::FetchRobots(const FetchRequest& request, const FetchTarget& target, RobotsReading) {
  return FetchDocument(request, target);
}

std::optional<SentRequest> NetworkFetcher::SendAhead(const FetchRequest& request, const FetchTarget& target) {
  return trawler::SendAhead(request, target);
}

}  // namespace trawler
