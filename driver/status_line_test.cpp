#include "driver/status_line.h"

#include <gtest/gtest.h>

#include <limits>

namespace trawler {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(StatusLine, ByteCounts) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},
      {-5, "0 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1049, "1.0 kB"},
      {1050, "1.1 kB"},
      {999949, "999.9 kB"},
      {999950, "1.0 MB"},
      {1234567890, "1.2 GB"},
      {999950000000000000, "1.0 EB"},
      {kMax, "9.2 EB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatByteCount(bytes), text) << bytes;
}

TEST(StatusLine, Rates) {
  struct Case {
    int64_t bytes;
    std::chrono::steady_clock::duration elapsed;
    int64_t expected;
  };
  const Case cases[] = {
      {1000, seconds(0), 0},  // no time yet: no rate rather than a division by zero
      {1000, seconds(2), 500},  {1500, milliseconds(500), 3000},
      {-1, seconds(1), 0},      {kMax, nanoseconds(1), kMax},  // saturates
      {kMax, seconds(1), kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesPerSecond(c.bytes, c.elapsed), c.expected) << c.bytes;
}

TEST(StatusLine, FitsTheWidthLeavingTheLastColumnFree) {
  const StatusCounts counts{.done = 12, .queued = 40, .bytes = 1234567, .bytesPerSecond = 340500, .failed = 2};
  const std::string full = "12/40 docs | 1.2 MB | 340.5 kB/s | 2 failed";
  const int fullColumns = static_cast<int>(full.size()) + 1;
  const std::pair<int, std::string> cases[] = {
      {80, full},
      {fullColumns, full},
      {fullColumns - 1, "12/40 docs | 1.2 MB | 2 failed"},
      {31, "12/40 docs | 1.2 MB | 2 failed"},
      {30, "12/40 docs | 2 failed"},
      {21, "12/40 docs"},
      {8, "12/40 d"},
      {1, ""},
      {0, ""},
      {-3, ""},
  };
  for (const auto& [columns, text] : cases) {
    const std::string line = FormatStatusLine(counts, columns);
    EXPECT_EQ(line, text) << columns;
    EXPECT_LT(static_cast<int>(line.size()), std::max(columns, 1)) << columns;
  }
}

TEST(StatusLine, LargeCountsKeepTheirDigits) {
  const StatusCounts counts{.done = 1234567, .queued = 9876543, .bytes = kMax, .bytesPerSecond = kMax, .failed = kMax};
  EXPECT_EQ(FormatStatusLine(counts, 200), "1234567/9876543 docs | 9.2 EB | 9.2 EB/s | 9223372036854775807 failed");
}

}  // namespace
}  // namespace trawler
