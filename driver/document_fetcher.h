// The grab loop's one door to the network: the fetch of the current document,
// of a host's robots.txt, and the request sent ahead for the next document.
// The run uses NetworkFetcher; tests put a scripted fetcher in its place.
#pragma once

#include <string>

#include "http/fetch.h"
#include "http/robots.h"
#include "urls/queue.h"

namespace trawler {

struct RunContext;

class DocumentFetcher {
 public:
  virtual ~DocumentFetcher() = default;

  // Fetches the current document (ctx.urls.current, its entry ctx.urls.currentMeta)
  // into ctx.localName.
  virtual FetchResult FetchCurrent(RunContext& ctx, const FetchTarget& target) = 0;

  // Fetches robots.txt of `document`'s host and port into `tempFile`.
  virtual FetchResult FetchRobots(RunContext& ctx, const Node& document, const std::string& tempFile) = 0;

  // Fetches the robots.txt `request` names into `tempFile` whatever its kind,
  // straight from that server, and tells its status in `answer`; a redirect
  // is not followed but reported there.
  virtual FetchResult FetchRobotsAt(RunContext& ctx, const RobotsRequest& request, const std::string& tempFile,
                                    RobotsAnswer& answer) = 0;

  // Sends `next`'s request now, so that its server works while the documents
  // before it are handled, and appends it to ctx.sentAhead; FetchCurrent uses
  // it when the request turns out the same. False when nothing was sent.
  virtual bool SendAhead(RunContext& ctx, Node& next, Meta& meta, const FetchTarget& target) = 0;
};

}  // namespace trawler
