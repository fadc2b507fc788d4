#include "driver/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "base/signal_flag.h"
#include "driver/page_scan.h"
#include "driver/warc_recording.h"
#include "storage/meta_file.h"

namespace trawler {
namespace {

void OnSignal(int signal) {
  if (g_pendingSignal == 0) g_pendingSignal = signal;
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
  if (ctx.unstoredPage) StoreHeldBody(ctx, *ctx.unstoredPage, ctx.unstoredPage->fetched.body.bytes);
  CloseWarc(ctx);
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
    int fd = ::open(ctx.settings.HUPF->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
  }
}

Flow CheckForStop(RunContext& ctx) {
  if (!ctx.exitStepInstalled || ctx.terminating || !SignalPending()) return Flow::kGoOn;
  ctx.stopSignal = g_pendingSignal;
  return Flow::kStop;
}

Flow FailInternalCheck(RunContext& ctx, InternalCheck check) {
  ctx.out.flush();
  ctx.err << "Assertion failed: " << InternalCheckExpression(check) << ", file " << kAssertionSourceName << ", line "
          << static_cast<int>(check) << "\n";
  ctx.err.flush();
  ctx.stopSignal = SIGABRT;
  return Flow::kStop;
}

int FinishStoppedRun(RunContext& ctx) {
  ctx.out << "\n\nTerminating\nSignal: " << ctx.stopSignal << "\n";
  OnExit(ctx);
  ctx.out.flush();
  return ctx.stopSignal;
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
