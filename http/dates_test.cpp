/*
 * Checks that NormalizeDate turns the older date forms into RFC 1123 text and leaves other text as
 * it was, apart from the cut to kMaxDateText. A table pairs inputs with results; two further tests
 * cover overlong texts and digit runs too large for 32 bits.
 */
#include "http/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace trawler {
namespace {

// Weekdays are computed from the date, not copied. For 29 Feb 2000 the sum is 101 + 24 + 3 + 28 =
// 156, which leaves 2 modulo 7, Tuesday; the leap day is added only from March on. Two-digit years
// below 70 fall in the 2000s.
TEST(NormalizeDate, RewritesOldFormsAndKeepsOthers) {
  const std::string rfc1123 = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Case {
    // A std::string rather than a C string, so that the entry with an embedded NUL keeps its full
    // 24 characters.
    std::string in;
    std::string out;
  } cases[] = {
      {rfc1123, rfc1123},
      {"Sunday, 06-Nov-94 08:49:37 GMT", rfc1123},
      {"Sun Nov  6 08:49:37 1994", rfc1123},
      {"Sunday, 06-XI-94 08:49:37 GMT", rfc1123},
      {"Sunday, 06-Xi-94 08:49:37 EST", rfc1123},   // numeral ignores case; zone is not checked
      {"Monday, 06-Nov-94 08:49:37 GMT", rfc1123},  // wrong weekday replaced
      {"Mon Nov  6 08:49:37 1994", rfc1123},
      {"Friday, 01-Jan-05 00:00:00 GMT", "Sat, 01 Jan 2005 00:00:00 GMT"},
      {"Friday, 01-Jan-69 00:00:00 GMT", "Tue, 01 Jan 2069 00:00:00 GMT"},
      {"Friday, 01-Jan-70 00:00:00 GMT", "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"Friday, 31-Dec-99 23:59:59 GMT", "Fri, 31 Dec 1999 23:59:59 GMT"},
      {"Sat, 29-II-00 12:00:00 GMT", "Sat, 29-II-00 12:00:00 GMT"},  // only 3 characters before the comma
      {"Someday, 29-II-00 12:00:00 GMT", "Tue, 29 Feb 2000 12:00:00 GMT"},
      {"Someday, 01-III-00 12:00:00 GMT", "Wed, 01 Mar 2000 12:00:00 GMT"},
      {"Xxx Jan  1 00:00:00 1901", "Tue, 01 Jan 1901 00:00:00 GMT"},
      {"Xxx Dec 31 00:00:00 2099", "Thu, 31 Dec 2099 00:00:00 GMT"},
      {"Sunday,  6-Nov-94 08:49:37 GMT", rfc1123},
      // Left unchanged.
      {"Sunday, 06-nov-94 08:49:37 GMT", "Sunday, 06-nov-94 08:49:37 GMT"},  // month case matters
      {"Sunday, 06-Nov-94 08:49:37 EST", "Sunday, 06-Nov-94 08:49:37 EST"},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", "Sunday, 06-Nov-1994 08:49:37 GMT"},
      {"Sunday,06-Nov-94 08:49:37 GMT", "Sunday,06-Nov-94 08:49:37 GMT"},
      {"Sunday, 06-XIII-94 08:49:37 GMT", "Sunday, 06-XIII-94 08:49:37 GMT"},
      {"Sunday, 06-XI-94 08:49:37", "Sunday, 06-XI-94 08:49:37"},  // no zone word
      {"Sunday, 06-XI", "Sunday, 06-XI"},
      {"Sunday,   -XI-94 08:49:37 GMT", "Sunday,   -XI-94 08:49:37 GMT"},  // no day
      {"Sun Nov  6 08:49:37 1994 ", "Sun Nov  6 08:49:37 1994 "},          // something at position 24
      {"Sun Nov  6 08:49:37 ", "Sun Nov  6 08:49:37 "},
      {"Sun Nov  6 08-49:37 1994", "Sun Nov  6 08-49:37 1994"},
      {"sun nov  6 08:49:37 1994", "sun nov  6 08:49:37 1994"},
      // Hostile texts.
      {"", ""},
      {",", ","},
      {"Sunday, ", "Sunday, "},
      {"Sunday, 06-", "Sunday, 06-"},
      {std::string("Sun\0Nov  6 08:49:37 1994", 24), std::string("Sun\0Nov  6 08:49:37 1994", 24)},
      {"\x01\xff\x80,\xfe \t\r\n", "\x01\xff\x80,\xfe \t\r\n"},
      {"\x01\xff\x80\x7f, \xfe-\xff-\x80", "\x01\xff\x80\x7f, \xfe-\xff-\x80"},
      {"Sunday, 06-I-", "Sunday, 06-I-"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    NormalizeDate(text);
    EXPECT_EQ(text, c.out) << '"' << c.in << '"';
  }
}

TEST(NormalizeDate, CutsLongTextsFirst) {
  // The first comma stands before position 4, so the asctime form is tried and refused; only the
  // cut changes the text.
  std::string text(200, ',');
  NormalizeDate(text);
  EXPECT_EQ(text, std::string(kMaxDateText, ','));

  text = "Sun Nov  6 08:49:37 1994" + std::string(100, '9');
  NormalizeDate(text);
  EXPECT_EQ(text, "Sun Nov  6 08:49:37 1994" + std::string(kMaxDateText - 24, '9'));
}

TEST(NormalizeDate, HugeNumbersSaturate) {
  // The Roman form checks no fixed columns after the numeral, so digit runs of this length get
  // read. Both stop at 4294967295; the year then gains 1900 and becomes 4294969195, while the hour
  // stays.
  std::string text = "Sunday, 06-XI-99999999999999999999 99999999999999:1:2 GMT";
  NormalizeDate(text);
  EXPECT_EQ(text.substr(3), ", 06 Nov 4294969195 4294967295:01:02 GMT");
}

}  // namespace
}  // namespace trawler
