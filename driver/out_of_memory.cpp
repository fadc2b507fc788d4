#include "driver/out_of_memory.h"

#include <cstdio>

#include "driver/termination.h"

namespace trawler {

int EndOutOfMemory(RunContext& ctx) {
  ctx.out.flush();
  std::fflush(stdout);
  std::fprintf(stderr, "!%s Memory allocation error\n", ctx.outOfMemory.routine);
  if (ctx.exitStepInstalled) OnExit(ctx);
  return ctx.outOfMemory.status;
}

}  // namespace trawler
