// Signals, the stop of a run, and the exit step.
#pragma once

#include <cstdint>

#include "base/legacy_texts.h"
#include "driver/run_context.h"

namespace trawler {

// Whether the grab goes on after a safe point, or unwinds to the run's end.
enum class [[nodiscard]] Flow{kGoOn, kStop};

// Records SIGINT, SIGTERM, SIGABRT, SIGQUIT and SIGHUP; nothing else runs in the handler.
void InstallSignalHandlers();

// The exit step: writes the META file, frees the registry, creates HUPF. Runs
// once; later calls do nothing.
void OnExit(RunContext& ctx);

// A safe point: kStop (with ctx.stopSignal set) when a signal is pending and
// the exit step is installed. Then nothing more may happen before
// FinishStoppedRun.
Flow CheckForStop(RunContext& ctx);

// A failed internal check: the report on the error stream, then the run stops
// as on SIGABRT. Always kStop.
Flow FailInternalCheck(RunContext& ctx, InternalCheck check);

// The end of a stopped run: the termination text and the exit step. Returns
// the exit status, the signal's number.
int FinishStoppedRun(RunContext& ctx);

// Sleeps, waking early when a signal is pending.
void SleepMilliseconds(int64_t milliseconds);

}  // namespace trawler
