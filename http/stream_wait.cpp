/*
 * Sleeps in poll for at most 200 ms at a time and looks at the signal flag before each sleep,
 * until the descriptor reports something or the deadline passes.
 */
#include "http/stream_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/signal_flag.h"

namespace trawler {
namespace {

// Longest single sleep of any wait, so that a pending signal is noticed soon.
constexpr int64_t kSliceMilliseconds = 200;

using Clock = std::chrono::steady_clock;

}  // namespace

WaitResult WaitForEvents(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (SignalPending()) return WaitResult::kStopped;
    // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the deadline. With
    // 1450 ms left the slice is 200; a deadline already past gives 0.
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int slice = static_cast<int>(std::clamp<int64_t>(left, 0, kSliceMilliseconds));
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, slice);
    if (ready > 0) return (entry.revents & POLLNVAL) ? WaitResult::kFailed : WaitResult::kReady;
    if (ready < 0 && errno != EINTR) return WaitResult::kFailed;
    if (ready == 0 && Clock::now() >= deadline) return WaitResult::kTimedOut;
  }
}

Clock::time_point DeadlineIn(int seconds, Clock::time_point limit) {
  return std::min(Clock::now() + std::chrono::seconds(std::max(seconds, 0)), limit);
}

}  // namespace trawler
