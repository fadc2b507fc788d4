// The next document's request, sent while the current one is scanned and
// stored, so that its server answers meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/run_context.h"

namespace trawler {

// The pause after each request in milliseconds (PAUSE, else NICE seconds).
int64_t PauseMilliseconds(const Settings& s);

// Sends the request of the first document after queue[index] that this pass
// fetches, through ctx.fetcher. Only where nothing may come between the two
// requests (no pause, no DO command, no time limit passed) and that document's
// request can be told now (its robots.txt read, its entry known, its local
// name allowed); otherwise nothing is sent and the document is fetched as usual.
void SendNextRequestAhead(RunContext& ctx, size_t index);

}  // namespace trawler
