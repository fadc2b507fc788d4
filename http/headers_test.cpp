#include "http/headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace trawler {
namespace {

TEST(MatchTemplate, ClassesLiteralsAndStar) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"HTTP/1.0 200 OK", "HTTP/#.# ### *", true},
      {"HTTP/1.0 200 ", "HTTP/#.# ### *", true},  // '*' matches nothing
      {"HTTP/1.0 200", "HTTP/#.# ### *", false},  // the space before '*' is required
      {"HTTP/1.0 2x0 OK", "HTTP/#.# ### *", false},
      {"http/1.0 200 OK", "HTTP/#.# ### *", false},
      {"A", "@", true},
      {"a", "@", false},
      {"a", "$", true},
      {"A", "$", false},
      {"fF9", "&&&", true},
      {"g", "&", false},
      {"ab", "ab", true},
      {"abc", "ab", false},  // without '*' the text must end with the template
      {"a", "ab", false},
      {"", "", true},
      {"", "*", true},
      {"", "#", false},
      {"1*", "#*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchTemplate(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
}

TEST(ParseStatusLine, VersionStatusAndRest) {
  struct Case {
    const char* line;
    bool recognised;
    bool majorIsOne;
    int status;
    const char* rest;
  } cases[] = {
      {"HTTP/1.0 200 OK", true, true, 200, "200 OK"},
      {"HTTP/1.1 404 Not Found", true, true, 404, "404 Not Found"},
      {"HTTP/2.0 200 OK", true, false, 200, "200 OK"},
      {"HTTP/1.0 304 ", true, true, 304, "304 "},
      {"HTTP/1.0 200", false, false, 0, ""},
      {"<html><body>", false, false, 0, ""},
      {"", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    StatusLine s = ParseStatusLine(c.line);
    EXPECT_EQ(s.recognised, c.recognised) << c.line;
    EXPECT_EQ(s.majorIsOne, c.majorIsOne) << c.line;
    EXPECT_EQ(s.status, c.status) << c.line;
    EXPECT_EQ(s.rest, c.rest) << c.line;
  }
}

TEST(ParseHeaderLine, Kinds) {
  struct Case {
    std::string line;
    HeaderLine kind;
    const char* name;
    const char* value;
  } cases[] = {
      {"Content-Type:   text/html   ", HeaderLine::kField, "Content-Type", "text/html   "},
      {"Location:\t http://h/a:b", HeaderLine::kField, "Location", "http://h/a:b"},  // first ':' splits
      {"X-Odd :value", HeaderLine::kField, "X-Odd ", "value"},                       // name not trimmed
      {"Empty:", HeaderLine::kField, "Empty", ""},
      {" continued text", HeaderLine::kContinuation, "", ""},
      {"\tcontinued: text", HeaderLine::kContinuation, "", ""},
      {"", HeaderLine::kEnd, "", ""},
      {"\r", HeaderLine::kEnd, "", ""},
      {std::string("\0a: b", 5), HeaderLine::kEnd, "", ""},
      {"\x1f"
       "a: b",
       HeaderLine::kEnd, "", ""},
      {"\x80"
       "a: b",
       HeaderLine::kField,
       "\x80"
       "a",
       "b"},  // high bytes are not control bytes
      {"no colon here", HeaderLine::kNoColon, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, value;
    EXPECT_EQ(ParseHeaderLine(c.line, name, value), c.kind) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(HeaderList, FindIgnoresCaseAndReturnsFirst) {
  HeaderList list;
  list.Add("Set-Cookie", "a");
  list.Add("Content-Type", "text/html");
  list.Add("SET-COOKIE", "b");
  ASSERT_NE(list.Find("set-cookie"), nullptr);
  EXPECT_EQ(list.Find("set-cookie")->value, "a");
  EXPECT_EQ(list.Find("CONTENT-type")->value, "text/html");
  EXPECT_EQ(list.Find("Content"), nullptr);
  list.Clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.Find("Set-Cookie"), nullptr);
}

TEST(HeaderList, TrimValuesRemovesTrailingSpacesAndTabsOnly) {
  HeaderList list;
  list.Add("A", "text/html \t \t");
  list.Add("B", " \t");
  list.Add("C", "x\r\n ");
  list.TrimValues();
  EXPECT_EQ(list.Find("A")->value, "text/html");
  EXPECT_EQ(list.Find("B")->value, "");
  EXPECT_EQ(list.Find("C")->value, "x\r\n");
}

TEST(BasicRealm, QuotedNameAfterBasic) {
  struct Case {
    std::string challenge;
    std::optional<std::string> realm;
  } cases[] = {
      {"Basic realm=\"Members\"", "Members"},
      {"BASIC realm=\"Members only\", charset=\"UTF-8\"", "Members only"},
      {"basic realm=\"Unclosed", "Unclosed"},
      {"Basic realm=\"\"", ""},
      {"Basic realm=Members", std::nullopt},
      {"Digest realm=\"Members\"", std::nullopt},
      {"Basi", std::nullopt},
      {"\"Basic\" realm=\"x\"", std::nullopt},
      {"Basic realm=\"" + std::string(100, 'r') + "\"", std::string(79, 'r')},
  };
  for (const Case& c : cases) EXPECT_EQ(BasicRealm(c.challenge), c.realm) << c.challenge;
}

// The announced length reads what atoi reads; only a plain number frames a body.
TEST(ParseContentLength, AnnouncedAndFramingReadings) {
  struct Case {
    const char* value;
    int64_t announced;
    int64_t framing;
  } cases[] = {
      {"42", 42, 42},
      {" \t42 ", 42, 42},
      {"0", 0, 0},
      {"007", 7, 7},
      {"-50", 0, -1},
      {"+3", 3, -1},
      {"2x", 2, -1},
      {"1 2", 1, -1},
      {"", 0, -1},
      {"x", 0, -1},
      {"999999999999999999", 999999999999999999, 999999999999999999},
      {"1000000000000000000", 1000000000000000000, -1},
      {"99999999999999999999", INT64_MAX, -1},
  };
  for (const Case& c : cases) {
    const ContentLength length = ParseContentLength(c.value);
    EXPECT_EQ(length.announced, c.announced) << c.value;
    EXPECT_EQ(length.framing, c.framing) << c.value;
  }
}

TEST(UserAgent, TableByChamIndex) {
  EXPECT_STREQ(UserAgent(0), "Trawler2/1.5");
  EXPECT_STREQ(UserAgent(1), "Mozilla/3.0");
  EXPECT_STREQ(UserAgent(8), "PRODIGY-WB");
  EXPECT_STREQ(UserAgent(9), "Microsoft Internet Explorer");
  EXPECT_STREQ(UserAgent(10), "Trawler2/1.5");
  EXPECT_STREQ(UserAgent(-1), "Trawler2/1.5");
}

}  // namespace
}  // namespace trawler
