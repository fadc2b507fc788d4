// The end of a run that ran out of memory: "!<routine> Memory allocation
// error" on standard error, the exit step when it is installed, and the
// status. Allocation failures travel as std::bad_alloc up to main, which ends
// the run here; the few routines that have a message and a status of their own
// are marked on the way.
#pragma once

#include <new>
#include <utility>

#include "driver/run_context.h"

namespace trawler {

// Runs `work`; an allocation failure in it ends the run as `routine`'s, with `status`.
template <typename Work>
decltype(auto) BlameOutOfMemoryOn(RunContext& ctx, const char* routine, int status, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    ctx.outOfMemory = {routine, status};
    throw;
  }
}

// Reports the failure and runs the exit step; returns the exit status.
int EndOutOfMemory(RunContext& ctx);

}  // namespace trawler
