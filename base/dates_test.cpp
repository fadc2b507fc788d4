/*
 * Checks both directions of the date conversion against fixed pairs of text and seconds, mainly at
 * the edges of the 32-bit range.
 */
#include "base/dates.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(Dates, DateToSeconds) {
  struct Case {
    const char* text;
    int32_t seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"#", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", 0},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Thu, 01 Jan 1970 00:00:01 GMT", 1},
      {"Tue, 19 Jan 2038 03:14:07 GMT", 2147483647},
      {"Tue, 19 Jan 2038 03:14:08 GMT", 0},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", 757846177},  // unknown month counts as January
      {"Sun, 06 Nov", 0},                            // missing fields give no date
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DateToSeconds(c.text), c.seconds) << c.text;
}

// 2000 divides by 400, so it is a leap year and 29 February exists.
TEST(Dates, LeapDayAndNextDayAreConsecutive) {
  EXPECT_EQ(DateToSeconds("Wed, 01 Mar 2000 00:00:00 GMT") - DateToSeconds("Tue, 29 Feb 2000 00:00:00 GMT"), 86400);
}

TEST(Dates, SecondsToDateRoundTrips) {
  EXPECT_EQ(SecondsToDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  // 86399 is the last second of the first day, 951782400 the start of 29 February 2000.
  for (int32_t s : {1, 86399, 951782400, 2147483647}) EXPECT_EQ(DateToSeconds(SecondsToDate(s)), s) << s;
}

}  // namespace
}  // namespace trawler
