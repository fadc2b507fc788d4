// The one wait of the connection code: poll in short slices, so that a
// pending signal ends it soon, bounded by a deadline.
#pragma once

#include <chrono>

namespace trawler {

enum class WaitResult { kReady, kTimedOut, kStopped, kFailed };

// Waits until `events` (or an error or hang-up) is reported on `fd`, at most
// until `deadline` (past: one look without waiting). kStopped as soon as a
// signal is pending; kFailed when `fd` cannot be polled.
WaitResult WaitForEvents(int fd, short events, std::chrono::steady_clock::time_point deadline);

// `seconds` from now (a negative count: now), never past `limit`.
std::chrono::steady_clock::time_point DeadlineIn(
    int seconds, std::chrono::steady_clock::time_point limit = std::chrono::steady_clock::time_point::max());

}  // namespace trawler
