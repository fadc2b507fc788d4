/*
 * Pins down the edge cases of the text helpers: where number parsing stops and saturates, how case
 * is ignored, and what a search returns when nothing matches.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(Text, ParseLeadingIntReadsLikeAtoi) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"1", 1},  {"  -3x", -3}, {"+7", 7},      {"x1", 0},  {"", 0},
               {"01", 1}, {"1x", 1},     {"\t\n42", 42}, {"- 1", 0}, {"99999999999999999999999", INT64_MAX}};
  for (const Case& c : cases) EXPECT_EQ(ParseLeadingInt(c.text), c.value) << c.text;
  // Eleven digits fit in 64 bits, so this reaches the 32-bit clamp without the 64-bit saturation.
  EXPECT_EQ(ParseLeadingInt32("99999999999"), INT32_MAX);
  EXPECT_EQ(ParseLeadingInt32("-99999999999"), INT32_MIN);
}

TEST(Text, CaseAndWords) {
  EXPECT_TRUE(EqualsNoCase("Http", "hTTP"));
  EXPECT_FALSE(EqualsNoCase("http", "https"));
  EXPECT_TRUE(StartsWithNoCase("PROXYAUTH x", "proxy"));
  EXPECT_FALSE(StartsWithNoCase("pro", "proxy"));
  EXPECT_EQ(FirstWord("  ab cd"), "ab");
  EXPECT_EQ(TrimTrailingWhite("ab \t"), "ab");
  EXPECT_EQ(ToUpperAscii("index0.htm"), "INDEX0.HTM");
}

TEST(FindNoCaseTest, FindsFirstOccurrenceIgnoringCase) {
  // Starts with a separator, so it takes the exact-byte search; the slash at 0 is tried and
  // rejected first.
  EXPECT_EQ(FindNoCase("/a/CGI-Bin/x/cgi-bin/", "/cgi-bin/"), 2u);
  EXPECT_EQ(FindNoCase("abc", "ABC"), 0u);
  EXPECT_EQ(FindNoCase("abcabc", "CA"), 2u);
  EXPECT_EQ(FindNoCase("ab", "abc"), std::string::npos);
  EXPECT_EQ(FindNoCase("abc", "abd"), std::string::npos);
  EXPECT_EQ(FindNoCase("", "a"), std::string::npos);
}

}  // namespace
}  // namespace trawler
