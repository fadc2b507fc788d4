// The text of the one-line status a run shows on a terminal with PROGRESS.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace trawler {

struct StatusCounts {
  int64_t done = 0;    // documents answered in this run
  int64_t queued = 0;  // documents the queue holds, done or not
  int64_t bytes = 0;   // bytes received
  int64_t bytesPerSecond = 0;
  int64_t failed = 0;  // failed fetches, counted once per attempt
};

// A byte count for people: "999 B", then one decimal in kB, MB, GB, TB, PB or
// EB (powers of 1000), rounded, never "1000.0" of a unit. Negative counts as 0.
std::string FormatByteCount(int64_t bytes);

// The average rate of `bytes` over `elapsed`; 0 before any time has passed.
int64_t BytesPerSecond(int64_t bytes, std::chrono::steady_clock::duration elapsed);

// "12/40 docs | 1.2 MB | 340.5 kB/s | 2 failed", fitted into `columns` less
// one: a line that fills the last column wraps on some terminals. Too narrow
// a terminal drops the rate, then the bytes, then the failures, and at last
// cuts the document count.
std::string FormatStatusLine(const StatusCounts& counts, int columns);

}  // namespace trawler
