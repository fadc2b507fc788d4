// Signals and the exit step.
#pragma once

#include "base/legacy_texts.h"
#include "driver/run_context.h"

namespace trawler {

// Records SIGINT, SIGTERM, SIGABRT, SIGQUIT and SIGHUP; nothing else runs in the handler.
void InstallSignalHandlers();

// The exit step: writes the META file, frees the registry, creates HUPF. Runs
// once; later calls do nothing.
void OnExit(RunContext& ctx);

// When a signal is pending and the exit step is installed: prints the
// termination text, runs the exit step and ends the process with the signal's
// number. Called at the program's safe points.
void StopIfSignalled(RunContext& ctx);

// The failed-assertion path: the message on standard error, then the SIGABRT path.
[[noreturn]] void AssertionFailed(RunContext& ctx, InternalCheck check);

// Sleeps, waking early when a signal is pending.
void SleepMilliseconds(int64_t milliseconds);

}  // namespace trawler
