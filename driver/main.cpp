// Trawler: the command-line web-site grabber.
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "config/reader.h"
#include "driver/grabloop.h"
#include "driver/network_fetcher.h"
#include "driver/out_of_memory.h"
#include "driver/run_context.h"
#include "driver/startup.h"
#include "driver/termination.h"

namespace {

// The one place that decides how a run ends.
int Run(trawler::RunContext& ctx, const std::vector<std::string>& args) {
  const trawler::StartupOutcome started = trawler::Startup(ctx, args, trawler::DiskLoader());
  if (!started.proceeds()) return *started.exitStatus;
  if (trawler::RunGrabLoop(ctx) == trawler::Flow::kStop) return trawler::FinishStoppedRun(ctx);
  trawler::OnExit(ctx);
  return ctx.settings.FAILSTATUS ? ctx.failures.ExitStatus() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  trawler::NetworkFetcher fetcher;
  trawler::RunContext ctx;
  ctx.fetcher = &fetcher;
  ctx.outFd = STDOUT_FILENO;
  ctx.errFd = STDERR_FILENO;
  int status;
  try {
    status = Run(ctx, args);
  } catch (const std::bad_alloc&) {
    status = trawler::EndOutOfMemory(ctx);
  }
  std::fflush(stdout);
  return status;
}
