// The pause after a request, for the host it went to.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/run_context.h"

namespace trawler {

// In milliseconds: PAUSE (else NICE seconds), and with RFC9309 at least the
// host's Crawl-delay (capped, see RobotsRegistry::CrawlDelayMilliseconds).
int64_t PauseMillisecondsFor(const RunContext& ctx, std::string_view host);

}  // namespace trawler
