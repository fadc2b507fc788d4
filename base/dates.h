// Conversions between seconds since 1970-01-01 00:00:00 UTC and the RFC 1123
// date text "Sun, 06 Nov 1994 08:49:37 GMT". 0 means "no date" everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trawler {

struct BrokenDownTime {
  int sec = 0;
  int min = 0;
  int hour = 0;
  int mday = 1;  // 1..31
  int mon = 0;   // 0..11
  int year = 0;  // years since 1900
};

extern const char* const kWeekdayNames[7];
extern const char* const kMonthNames[12];

// Index 0..11 of a month abbreviation (exact case), or -1.
int MonthIndex(std::string_view word);

// 0 when the time lies outside 1970-01-01 00:00:01 .. 2038-01-19 03:14:07.
int32_t TimeToSeconds(const BrokenDownTime& t);

// RFC 1123 text (or "#", or anything else) to seconds; 0 when it cannot be read.
int32_t DateToSeconds(std::string_view text);

std::string SecondsToDate(int32_t seconds);

}  // namespace trawler
