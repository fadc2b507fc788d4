#include "driver/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "base/file_io.h"
#include "base/signal_flag.h"
#include "driver/grabloop.h"
#include "storage/meta_file.h"

namespace trawler {
namespace {

void OnSignal(int signal) {
  if (g_pendingSignal == 0) g_pendingSignal = signal;
}

[[noreturn]] void Terminate(RunContext& ctx, int signal) {
  ctx.out << "\n\nTerminating\nSignal: " << signal << "\n";
  OnExit(ctx);
  ctx.out.flush();
  std::exit(signal);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a pending signal interrupts waits
  for (int signal : {SIGQUIT, SIGINT, SIGTERM, SIGABRT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void OnExit(RunContext& ctx) {
  if (ctx.terminating) return;
  ctx.terminating = true;
  StoreHeldBody(ctx, ctx.bodyCopy.bytes);  // a document fetched but not yet stored
  ctx.out << "\nCreating a META file...";
  ctx.out.flush();
  if (ctx.settings.METAFILE)
    SaveMetaFile(*ctx.settings.METAFILE, ctx.urls.meta, ctx.modes.checkOnly, ctx.out, /*durable=*/true);
  ctx.out << "Done.\n\n";
  ctx.out.flush();
  ctx.urls.current = nullptr;
  ctx.urls.currentMeta = nullptr;
  ctx.urls.queue.clear();
  ctx.urls.meta.clear();
  if (ctx.settings.HUPF) {
    const UniqueFd created(::open(ctx.settings.HUPF->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  }
}

void StopIfSignalled(RunContext& ctx) {
  if (!ctx.exitStepInstalled || ctx.terminating || !SignalPending()) return;
  Terminate(ctx, g_pendingSignal);
}

void AssertionFailed(RunContext& ctx, InternalCheck check) {
  ctx.out.flush();
  ctx.err << "Assertion failed: " << InternalCheckExpression(check) << ", file " << kAssertionSourceName << ", line "
          << static_cast<int>(check) << "\n";
  ctx.err.flush();
  Terminate(ctx, SIGABRT);
}

void SleepMilliseconds(int64_t milliseconds) {
  constexpr int64_t kSlice = 100;
  while (milliseconds > 0 && !SignalPending()) {
    int64_t step = milliseconds < kSlice ? milliseconds : kSlice;
    timespec ts{static_cast<time_t>(step / 1000), static_cast<long>((step % 1000) * 1000000)};
    nanosleep(&ts, nullptr);
    milliseconds -= step;
  }
}

}  // namespace trawler
