#include "http/dates.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "base/dates.h"
#include "base/text.h"

namespace trawler {

namespace {
constexpr const char* kRomanMonths[12] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
// Days before each month, modulo 7.
constexpr int kWeekdayMonthOffsets[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
// What an unsigned 32-bit read holds at most; longer digit runs stop here.
constexpr int64_t kUnsignedMax = 4294967295LL;

// The items that a scanf-like read delivered, in order of the format.
struct Scanned {
  std::vector<int64_t> numbers;    // "%u"
  std::vector<std::string> words;  // "%3s"
  int items = 0;
};

// Reads `text` the way scanf reads it with a format made of "%u" (white space,
// then decimal digits), "%3s" (white space, then up to 3 non-white
// characters), white space (any run of white space, none included) and other
// characters (themselves). Stops at the first item or character that fails.
Scanned Scan(std::string_view text, std::string_view format) {
  Scanned out;
  size_t pos = 0;
  auto skipWhite = [&] {
    while (pos < text.size() && IsWhite(text[pos])) ++pos;
  };
  for (size_t f = 0; f < format.size(); ++f) {
    if (format.substr(f, 2) == "%u") {
      skipWhite();
      if (pos >= text.size() || !IsAsciiDigit(text[pos])) return out;
      int64_t value = 0;
      for (; pos < text.size() && IsAsciiDigit(text[pos]); ++pos)
        value = value > kUnsignedMax / 10 ? kUnsignedMax : std::min(kUnsignedMax, value * 10 + (text[pos] - '0'));
      out.numbers.push_back(value);
      ++out.items;
      f += 1;
    } else if (format.substr(f, 3) == "%3s") {
      skipWhite();
      size_t start = pos;
      while (pos < text.size() && pos - start < 3 && !IsWhite(text[pos])) ++pos;
      if (pos == start) return out;
      out.words.emplace_back(text.substr(start, pos - start));
      ++out.items;
      f += 2;
    } else if (IsWhite(format[f])) {
      skipWhite();
    } else {
      if (pos >= text.size() || text[pos] != format[f]) return out;
      ++pos;
    }
  }
  return out;
}

// The character at `i`, or NUL past the end (the date area is zero-filled).
char At(std::string_view text, size_t i) { return i < text.size() ? text[i] : '\0'; }

int64_t CorrectTwoDigitYear(int64_t year) { return year < 70 ? year + 2000 : year + 1900; }

struct DateFields {
  int64_t day = 0;
  std::string month;  // month abbreviation as read
  int64_t year = 0;   // four-digit year
  int64_t hour = 0;
  int64_t min = 0;
  int64_t sec = 0;
};

// "Sunday, 06-XI-94 08:49:37 GMT"; `after` begins at the comma.
std::optional<DateFields> ReadRomanForm(std::string_view after) {
  Scanned day = Scan(after.substr(2), "%u");
  if (day.items != 1) return std::nullopt;
  size_t dash = after.find('-', 5);
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view roman = after.substr(5, dash - 5);
  int month = -1;
  for (int i = 0; i < 12 && month < 0; ++i)
    if (EqualsNoCase(roman, kRomanMonths[i])) month = i;
  if (month < 0) return std::nullopt;
  Scanned rest = Scan(after.substr(dash + 1), "%u %u:%u:%u %3s");
  if (rest.items != 5) return std::nullopt;
  return DateFields{day.numbers[0],  kMonthNames[month], CorrectTwoDigitYear(rest.numbers[0]),
                    rest.numbers[1], rest.numbers[2],    rest.numbers[3]};
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; `after` begins at the comma.
std::optional<DateFields> ReadRfc850Form(std::string_view after) {
  if (At(after, 4) != '-' || At(after, 8) != '-' || At(after, 11) != ' ' || At(after, 14) != ':' ||
      At(after, 17) != ':' || At(after, 20) != ' ' || At(after, 21) != 'G' || At(after, 22) != 'M' ||
      At(after, 23) != 'T')
    return std::nullopt;
  Scanned s = Scan(after.substr(2), "%u-%3s-%u %u:%u:%u %3s");
  if (s.items != 7) return std::nullopt;
  return DateFields{s.numbers[0], s.words[0],   CorrectTwoDigitYear(s.numbers[1]),
                    s.numbers[2], s.numbers[3], s.numbers[4]};
}

// "Sun Nov  6 08:49:37 1994".
std::optional<DateFields> ReadAsctimeForm(std::string_view text) {
  if (At(text, 3) != ' ' || At(text, 7) != ' ' || At(text, 10) != ' ' || At(text, 19) != ' ' || At(text, 13) != ':' ||
      At(text, 16) != ':' || text.size() > 24)
    return std::nullopt;
  Scanned s = Scan(text, "%3s %3s %u %u:%u:%u %u");
  if (s.items != 7) return std::nullopt;
  return DateFields{s.numbers[0], s.words[1], s.numbers[4], s.numbers[1], s.numbers[2], s.numbers[3]};
}

std::optional<DateFields> ReadDate(std::string_view text) {
  size_t comma = text.find(',');
  if (comma != std::string_view::npos && comma >= 4 && At(text, comma + 1) == ' ') {
    std::string_view after = text.substr(comma);
    char c = At(after, 5);
    if (At(after, 4) == '-' && (c == 'I' || c == 'X' || c == 'V')) return ReadRomanForm(after);
    return ReadRfc850Form(after);
  }
  return ReadAsctimeForm(text);
}

// Weekday index 0..6 (Sunday first); the calendar weekday for 1901 to 2099.
int WeekdayOf(int64_t year, int month, int64_t day) {
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  int64_t w = (year - 1899) + (year - 1901) / 4 + kWeekdayMonthOffsets[month] + (leap && month > 1 ? 1 : 0) + (day - 1);
  w %= 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}
}  // namespace

void NormalizeDate(std::string& text) {
  if (text.size() > kMaxDateText) text.resize(kMaxDateText);
  std::optional<DateFields> f = ReadDate(text);
  if (!f) return;
  int month = MonthIndex(f->month);
  if (month < 0) return;
  char out[128];
  int n = std::snprintf(out, sizeof out, "%s, %.2lld %s %lld %.2lld:%.2lld:%.2lld GMT",
                        kWeekdayNames[WeekdayOf(f->year, month, f->day)], static_cast<long long>(f->day),
                        kMonthNames[month], static_cast<long long>(f->year), static_cast<long long>(f->hour),
                        static_cast<long long>(f->min), static_cast<long long>(f->sec));
  // Saturated fields keep the result short, but the date area's limit holds regardless.
  if (n < 0 || static_cast<size_t>(n) > kMaxDateText) return;
  text.assign(out, static_cast<size_t>(n));
}

}  // namespace trawler
