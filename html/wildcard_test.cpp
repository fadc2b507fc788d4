/*
 * Checks the wildcard matcher through its public functions. A table pins the exact result code of
 * MatchPattern, a long text shows that patterns with many stars still finish, and the other tests
 * cover the yes-or-no functions, which run on the case-folding matcher. There they show how case,
 * empty input and exclusion words change the outcome. The tests share no state.
 */
#include "html/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace trawler {
namespace {

struct PatternCase {
  const char* pattern;
  const char* text;
  int result;
};

// Codes are compared, not just success, because the star loop acts on them: WILD_TEXT_SHORT and
// WILD_BAD_PATTERN end it, while the other misses let it try the next character. With "*[0-9].gif"
// on "pic12.gif" the set holds "1", "." then misses "2", and the try that starts at "2" matches.
TEST(MatchPatternTest, ResultTable) {
  const PatternCase cases[] = {
      {"*.html", "a.html", WILD_OK},
      {"a?c", "abc", WILD_OK},
      {"[a-c]x", "bx", WILD_OK},
      {"[!a-c]x", "bx", WILD_SET_MISS},
      {"[^a-c]x", "bx", WILD_SET_MISS},
      {"[!a-c]x", "dx", WILD_OK},
      {"[c-a]x", "bx", WILD_OK},
      {"[a-c]x", "dx", WILD_SET_MISS},
      {"[xa-cy]", "y", WILD_OK},
      {R"([\]a])", "]", WILD_OK},
      {R"([a-\]])", "]", WILD_OK},
      {R"([\!a])", "!", WILD_OK},
      {R"(a\*)", "a*", WILD_OK},
      {R"(a\*)", "ab", WILD_CHAR_MISS},
      {"abc", "ab", WILD_TEXT_SHORT},
      {"ab", "abc", WILD_TEXT_LEFT},
      {"ab", "ax", WILD_CHAR_MISS},
      {"a[", "ab", WILD_BAD_PATTERN},
      {"[]", "x", WILD_BAD_PATTERN},
      {"[!]", "x", WILD_BAD_PATTERN},
      {"[ab", "x", WILD_BAD_PATTERN},
      {"[ab", "a", WILD_BAD_PATTERN},   // the set's "]" is missing after the member that held
      {"[a-", "a", WILD_BAD_PATTERN},   // unclosed range
      {"[a-]", "a", WILD_BAD_PATTERN},  // a range ending in "]"
      {R"(ab\)", "abc", WILD_BAD_PATTERN},
      {"*", "", WILD_OK},
      {"", "", WILD_OK},
      {"", "a", WILD_TEXT_LEFT},
      {"a*", "a", WILD_OK},
      {"a**", "a", WILD_TEXT_SHORT},  // only a lone "*" may be left over at the text's end
      {"a*", "abcdef", WILD_OK},
      {"*c", "abc", WILD_OK},
      {"*c", "abd", WILD_TEXT_SHORT},
      {"*b*d", "abcd", WILD_OK},
      {"*?", "a", WILD_OK},
      {"*??", "a", WILD_TEXT_SHORT},
      {R"(*\*)", "ab*", WILD_OK},
      {R"(*\)", "ab", WILD_BAD_PATTERN},
      {"*[0-9].gif", "pic12.gif", WILD_OK},
      {"*[0-9].gif", "pic1.jpg", WILD_TEXT_SHORT},
      {"*[a", "xa", WILD_BAD_PATTERN},
      {"http://h/private*", "http://h/private.html", WILD_OK},
      {"A", "a", WILD_CHAR_MISS},  // case-sensitive
  };
  for (const PatternCase& c : cases)
    EXPECT_EQ(MatchPattern(c.pattern, c.text), c.result) << c.pattern << " / " << c.text;
}

TEST(MatchPatternTest, ManyStarsAgainstLongTextFinish) {
  const std::string text(5000, 'a');
  // The last star finds no "b" and returns WILD_TEXT_SHORT, which every star before it passes
  // straight on. If they went on trying instead, the tries would multiply with each star.
  EXPECT_EQ(MatchPattern("*a*a*a*a*a*a*a*a*b", text), WILD_TEXT_SHORT);
  EXPECT_EQ(MatchPattern("*a*a*a*a*a*a*a*a*a", text), WILD_OK);
  EXPECT_EQ(MatchPattern("*a?a*a?a*a[a]a*a*a*ab", text + "b"), WILD_OK);
}

TEST(MatchNoCaseTest, IgnoresCaseAndRefusesEmptyTexts) {
  // MatchPattern accepts "*" and "" against an empty text; MatchNoCase refuses either empty
  // argument before it matches.
  EXPECT_FALSE(MatchNoCase("", "a"));
  EXPECT_FALSE(MatchNoCase("*", ""));
  EXPECT_FALSE(MatchNoCase("", ""));
  EXPECT_TRUE(MatchNoCase("*.HTML", "index.html"));
  EXPECT_TRUE(MatchNoCase("*.html", "INDEX.HTML"));
  EXPECT_TRUE(MatchNoCase("[A-C]x", "bX"));
  // Lower-case copies: the range Z-a reads as z-a, which holds "b" but not "_".
  EXPECT_TRUE(MatchNoCase("[Z-a]", "b"));
  // By character code "_" (95) lies between "Z" (90) and "a" (97); after folding, the range is 97
  // to 122 and leaves it out.
  EXPECT_FALSE(MatchNoCase("[Z-a]", "_"));
  EXPECT_FALSE(MatchNoCase("a[", "ab"));
}

TEST(ListMatchTest, ExclusionsAndPlainWords) {
  const WordList extensions = {"HTM", "HTML", ":CGI"};
  EXPECT_TRUE(ListMatch(extensions, "html"));
  EXPECT_FALSE(ListMatch(extensions, "cgi"));
  EXPECT_FALSE(ListMatch(extensions, "gif"));

  // An exclusion can only refuse, so a list without plain words matches nothing.
  const WordList onlyExclusion = {":cgi"};
  EXPECT_FALSE(ListMatch(onlyExclusion, "cgi"));
  EXPECT_FALSE(ListMatch(onlyExclusion, "html"));
  EXPECT_FALSE(ListMatch({}, "html"));

  // An exclusion refuses even when a plain word before it matched.
  EXPECT_FALSE(ListMatch({"*.example.com", ":bad.example.com"}, "bad.example.com"));
  EXPECT_TRUE(ListMatch({"*.example.com", ":bad.example.com"}, "www.example.com"));
}

TEST(AnyMatchTest, SomePatternMatches) {
  const WordList patterns = {"http://a/*", "http://b/*"};
  EXPECT_TRUE(AnyMatch(patterns, "HTTP://B/x"));
  EXPECT_FALSE(AnyMatch(patterns, "http://c/x"));
  EXPECT_FALSE(AnyMatch({}, "http://a/x"));
}

}  // namespace
}  // namespace trawler
