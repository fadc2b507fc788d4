// Trawler: the command-line web-site grabber.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "driver/grabloop.h"
#include "driver/run_context.h"
#include "driver/startup.h"
#include "driver/termination.h"

namespace {

int Run(trawler::RunContext& ctx, const std::vector<std::string>& args) {
  ctx.fetch = trawler::FetchCurrentDocument;
  ctx.requestsAhead = true;
  int status = trawler::Startup(ctx, args, trawler::DiskLoader());
  if (status >= 0) return status;
  trawler::RunGrabLoop(ctx);
  trawler::OnExit(ctx);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  trawler::RunContext ctx;
  int status;
  try {
    status = Run(ctx, args);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "!%s Memory allocation error\n", "main");
    if (ctx.exitStepInstalled) trawler::OnExit(ctx);
    status = 1;
  }
  std::fflush(stdout);
  return status;
}
