// Requests of the documents next in the queue, sent while the current one is
// fetched, scanned and stored, so that their servers answer meanwhile. The
// answers are still read and handled one by one in queue order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/run_context.h"

namespace trawler {

// Takes the requests sent before on (RequestWindow::Tend), then sends those of
// the documents after queue[index] that this pass fetches, in queue order,
// through ctx.fetcher, until CONNECTIONS requests wait for their answers
// (`currentInFlight`: the current document's counts as one; answers that
// arrived whole and wait in memory do not). Only where nothing may come
// between the requests (no pause for the host, no DO command, no time limit
// passed) and a document's request can be told now (its host's robots.txt
// read, its entry known, its local name allowed); the first that cannot be
// told ends the sending, and it is fetched as usual in its turn.
// Requests sent for documents before `index` are dropped, and that of
// queue[index] once it is no longer in flight.
void SendRequestsAhead(RunContext& ctx, size_t index, bool currentInFlight);

}  // namespace trawler
