/*
 * Compares whole log entries, blank first line included, with fixed times.
 */
#include "base/errorlog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trawler {
namespace {

TEST(ErrorLog, EntryLayout) {
  // The stamp is local time, so the zone is fixed first.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatErrorLogEntry("! Fail: x\n\tfirst reference: [Top]", 784111777),
            "\nSun Nov  6 08:49:37 1994\n! Fail: x\n\tfirst reference: [Top]\n");
  EXPECT_EQ(FormatErrorLogEntry("m", 1000000000), "\nSun Sep  9 01:46:40 2001\nm\n");
}

}  // namespace
}  // namespace trawler
