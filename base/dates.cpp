/*
 * Converts between HTTP-style date text and seconds since 1970 in UTC. DateToSeconds reads the
 * fields from left to right with small helpers that advance a shared position, then hands them to
 * TimeToSeconds for the arithmetic; SecondsToDate goes the other way through gmtime_r. A result of
 * 0 stands for a refused date as well as for the epoch itself.
 */
#include "base/dates.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/text.h"

namespace trawler {

// Fixed English names, indexed by tm_wday and tm_mon, keep the output independent of the locale.
const char* const kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {
// Days from 1 March to the first of each month (January..December).
constexpr int kDaysFromMarch[12] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

// Reads an unsigned decimal number at `pos` after optional white space, like
// scanf's %d/%u. Returns false when no digit is there.
bool ReadNumberAt(std::string_view text, size_t& pos, int64_t& out) {
  while (pos < text.size() && IsWhite(text[pos])) ++pos;
  size_t start = pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  size_t digits = pos;
  int64_t value = 0;
  while (pos < text.size() && IsAsciiDigit(text[pos])) {
    // Further digits are consumed but dropped, so the value stays below 10^12 and cannot overflow.
    if (value < 100000000000LL) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == digits) {
    pos = start;
    return false;
  }
  out = negative ? -value : value;
  return true;
}

bool ReadWordAt(std::string_view text, size_t& pos, std::string_view& out) {
  while (pos < text.size() && IsWhite(text[pos])) ++pos;
  size_t start = pos;
  while (pos < text.size() && !IsWhite(text[pos])) ++pos;
  out = text.substr(start, pos - start);
  return pos > start;
}

// Skips no white space, so "08 :49" fails, while "08: 49" passes because the number reader skips
// it.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}
}  // namespace

int MonthIndex(std::string_view word) {
  for (int i = 0; i < 12; ++i)
    if (word == kMonthNames[i]) return i;
  return -1;
}

int32_t TimeToSeconds(const BrokenDownTime& t) {
  if (t.mon < 0 || t.mon > 11) return 0;
  // Years run from March, which puts the leap day last; January and February therefore count with
  // the year before.
  int64_t y = t.mon < 2 ? int64_t(t.year) - 1 : t.year;
  // 69 is let through for January and February 1970; earlier dates in that span come out negative
  // and are refused below.
  if (y < 69 || y > 138) return 0;
  // The offset makes 1 January 1970 day 0: 306 + 365 * 69 + 17 - 25508 = 0. The century terms drop
  // 1900 as a leap year but keep 2000.
  int64_t days = (int64_t(t.mday) - 1) + kDaysFromMarch[t.mon] + 365 * y + y / 4 - y / 100 + (y / 100 + 3) / 4 - 25508;
  // Fields past their range carry over: hour 24 is midnight of the next day.
  int64_t seconds = t.sec + 60 * (t.min + 60 * (t.hour + 24 * days));
  if (seconds < 0 || seconds > 2147483647LL) return 0;
  return static_cast<int32_t>(seconds);
}

int32_t DateToSeconds(std::string_view text) {
  if (text.empty() || text[0] == '#' || text.size() < 5) return 0;
  // Skips a weekday such as "Sun, " unchecked. "Sun, 06 Nov 1994 08:49:37 GMT" gives 784111777;
  // text after the seconds is not read.
  size_t pos = 5;
  int64_t day, year, hour, min, sec;
  std::string_view month;
  if (!ReadNumberAt(text, pos, day) || !ReadWordAt(text, pos, month)) return 0;
  // The month word runs to white space, so "Nov" must be a whole word.
  if (!ReadNumberAt(text, pos, year) || !ReadNumberAt(text, pos, hour) || !Expect(text, pos, ':') ||
      !ReadNumberAt(text, pos, min) || !Expect(text, pos, ':') || !ReadNumberAt(text, pos, sec))
    return 0;
  int m = MonthIndex(month);
  BrokenDownTime t;
  t.mday = static_cast<int>(std::max<int64_t>(-100000, std::min<int64_t>(day, 100000)));
  t.mon = m < 0 ? 0 : m;
  // Clamping before the cast keeps the value within int; a clamped year lies far outside the range
  // TimeToSeconds accepts.
  t.year = static_cast<int>(std::max<int64_t>(-100000, std::min<int64_t>(year, 100000)) - 1900);
  t.hour = static_cast<int>(std::max<int64_t>(-100000, std::min<int64_t>(hour, 100000)));
  t.min = static_cast<int>(std::max<int64_t>(-100000, std::min<int64_t>(min, 100000)));
  t.sec = static_cast<int>(std::max<int64_t>(-100000, std::min<int64_t>(sec, 100000)));
  return TimeToSeconds(t);
}

std::string SecondsToDate(int32_t seconds) {
  std::time_t value = seconds;
  std::tm fields{};
  gmtime_r(&value, &fields);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %.2d %s %d %.2d:%.2d:%.2d GMT", kWeekdayNames[fields.tm_wday], fields.tm_mday,
                kMonthNames[fields.tm_mon], fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

}  // namespace trawler
