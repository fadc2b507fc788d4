// The process's common fatal end: the memory message of every routine.
#pragma once

namespace trawler {

// Writes "!<routine> Memory allocation error\n" on standard error and ends the
// process with `status`; exit handlers (the META save) still run.
[[noreturn]] void NoMemory(const char* routine, int status = 1);

}  // namespace trawler
