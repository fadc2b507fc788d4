// The grab loop: passes over the queue, one fetch per pending document.
#pragma once

#include <string>

#include "driver/run_context.h"
#include "driver/termination.h"

namespace trawler {

// The error-log text of a document that failed.
std::string FailureText(const Node& node);

// Walks the queue for MAXTRIES passes through ctx.fetcher and prints the byte
// total. kStop when a signal or a failed internal check ends the run early
// (FinishStoppedRun then ends it).
Flow RunGrabLoop(RunContext& ctx);

}  // namespace trawler
