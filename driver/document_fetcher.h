// The grab loop's one door to the network: a request in, an outcome out, for
// a document, for a host's robots.txt, and for a request sent ahead. The run
// uses NetworkFetcher; tests put a scripted fetcher in its place.
#pragma once

#include <optional>

#include "http/fetch.h"

namespace trawler {

// What a robots.txt is read for.
enum class RobotsReading {
  kDenyPatterns,  // the patterns the scan refuses
  kHostRules,     // RFC9309: the host's rules, redirects told back
};

class DocumentFetcher {
 public:
  virtual ~DocumentFetcher() = default;

  virtual FetchOutcome Fetch(const FetchRequest& request, const FetchTarget& target) = 0;

  virtual FetchOutcome FetchRobots(const FetchRequest& request, const FetchTarget& target, RobotsReading reading) = 0;

  // Sends the request now, so that its server works while the documents
  // before it are handled; the document's own fetch takes it from the
  // request window when it turns out the same. Nothing when it was not sent.
  virtual std::optional<SentRequest> SendAhead(const FetchRequest& request, const FetchTarget& target) = 0;
};

}  // namespace trawler
