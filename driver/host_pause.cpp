#include "driver/host_pause.h"

#include <algorithm>

#include "driver/options.h"

namespace trawler {

int64_t PauseMillisecondsFor(const RunContext& ctx, std::string_view host) {
  const int64_t pause = PauseMilliseconds(ctx.settings);
  if (!ctx.settings.RFC9309) return pause;
  return std::max(pause, ctx.robots.CrawlDelayMilliseconds(host));
}

}  // namespace trawler
