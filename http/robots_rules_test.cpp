#include "http/robots_rules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace trawler {
namespace {

struct PathCase {
  const char* agent;
  const char* path;
  bool allowed;
};

void ExpectPaths(std::string_view text, std::initializer_list<PathCase> cases) {
  for (const PathCase& c : cases) {
    EXPECT_EQ(RobotsRules::Parse(text, c.agent).Allowed(c.path), c.allowed) << c.agent << " " << c.path;
  }
}

// The complete example of RFC 9309, section 5.1.
TEST(RobotsRules, GroupsOfTheRfcExample) {
  const std::string text =
      "User-Agent: *\n"
      "Disallow: *.gif$\n"
      "Disallow: /example/\n"
      "Allow: /publications/\n"
      "\n"
      "User-Agent: foobot\n"
      "Disallow:/\n"
      "Allow:/example/page.html\n"
      "Allow:/example/allowed.gif\n"
      "\n"
      "User-Agent: barbot\n"
      "User-Agent: bazbot\n"
      "Disallow: /example/page.html\n"
      "\n"
      "User-Agent: quxbot\n"
      "\n"
      "EOF\n";
  ExpectPaths(text, {
                        {"otherbot", "/example/page.html", false},
                        {"otherbot", "/publications/a.html", true},
                        {"otherbot", "/images/a.gif", false},
                        {"otherbot", "/images/a.gif?size=2", true},  // "$" ends the pattern
                        {"otherbot", "/publications/a.gif", true},   // the longer Allow wins
                        {"otherbot", "/", true},
                        {"foobot", "/", false},
                        {"foobot", "/example/page.html", true},
                        {"foobot", "/example/allowed.gif", true},
                        {"foobot", "/example/other.html", false},
                        {"FooBot", "/example/other.html", false},  // product tokens ignore case
                        {"foobot", "/robots.txt", true},
                        {"barbot", "/example/page.html", false},
                        {"bazbot", "/example/page.html", false},
                        {"bazbot", "/example/other.html", true},  // no fallback to "*" for a named robot
                        {"bazbot", "/a.gif", true},
                        {"quxbot", "/example/page.html", true},  // named, but with no rule: all allowed
                        {"quxbot", "/a.gif", true},
                    });
}

TEST(RobotsRules, WhichGroupsApply) {
  // RFC 9309, section 2.2.1: a group per robot, several agents per group.
  const std::string groups =
      "user-agent: a\ndisallow: /c\n\n"
      "user-agent: b\ndisallow: /d\n\n"
      "user-agent: e\nuser-agent: f\ndisallow: /g\n\n"
      "user-agent: h\n";
  ExpectPaths(groups, {
                          {"a", "/c", false},
                          {"a", "/d", true},
                          {"b", "/d", false},
                          {"e", "/g", false},
                          {"f", "/g", false},
                          {"f", "/c", true},
                          {"h", "/c", true},
                          {"nobody", "/c", true},
                      });

  // Groups for the same robot are merged, and so are those for "*" when no
  // group names the robot; a group can name both.
  const std::string merged =
      "user-agent: ExampleBot\ndisallow: /foo\ndisallow: /bar\n\n"
      "user-agent: *\ndisallow: /star1\n\n"
      "user-agent: examplebot\ndisallow: /baz\n\n"
      "user-agent: *\nuser-agent: Other\ndisallow: /star2\n";
  ExpectPaths(merged, {
                          {"ExampleBot", "/foo", false},
                          {"ExampleBot", "/bar", false},
                          {"ExampleBot", "/baz", false},
                          {"ExampleBot", "/star1", true},
                          {"Trawler", "/star1", false},
                          {"Trawler", "/star2", false},
                          {"Trawler", "/foo", true},
                          {"Other", "/star2", false},
                          {"Other", "/star1", true},
                      });
}

TEST(RobotsRules, UserAgentValues) {
  struct Case {
    const char* value;
    bool namesTrawler;
  } cases[] = {
      {"Trawler", true},     {"TRAWLER", true},      {"trawler/1.5", true}, {"Trawler 1.5 (+http://x/)", true},
      {" Trawler \t", true}, {"Trawler # us", true}, {"TrawlerX", false},   {"Trawler2", false},
      {"MyTrawler", false},  {"Traw", false},        {"", false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("User-agent: *\nDisallow: /star\nUser-agent:") + c.value + "\nDisallow: /us\n";
    const RobotsRules rules = RobotsRules::Parse(text, "Trawler");
    EXPECT_EQ(rules.Allowed("/us"), !c.namesTrawler) << c.value;
    EXPECT_EQ(rules.Allowed("/star"), c.namesTrawler) << c.value;
  }
}

TEST(RobotsRules, GroupStructure) {
  struct Case {
    const char* name;
    const char* text;
    const char* path;
    bool allowed;
  } cases[] = {
      {"rules before any User-agent line", "Disallow: /a\nUser-agent: *\nDisallow: /b\n", "/a", true},
      {"a User-agent line after a rule starts a group",
       "User-agent: Trawler\nDisallow: /a\nUser-agent: x\nDisallow: /b\n", "/b", true},
      {"the same, after a Crawl-delay", "User-agent: Trawler\nCrawl-delay: 1\nUser-agent: x\nDisallow: /b\n", "/b",
       true},
      {"unknown lines do not split a run of User-agent lines",
       "User-agent: x\nSitemap: http://h/s.xml\nUser-agent: Trawler\nDisallow: /b\n", "/b", false},
      {"blank lines and comments inside a group", "User-agent: Trawler\n\n# note\n\nDisallow: /b\n", "/b", false},
      {"keys ignore case, blanks around key and value", "  USER-AGENT\t :  trawler \n\tdisALLOW :\t/b\t# c\n", "/b",
       false},
      {"comment cuts the value", "User-agent: *\nDisallow: /b#c\n", "/b", false},
      {"line without colon", "User-agent: *\nDisallow /b\n", "/b", true},
      {"misspelt key", "User-agent: *\nDissallow: /b\n", "/b", true},
      {"empty Disallow matches nothing", "User-agent: *\nDisallow:\nDisallow: # all?\n", "/b", true},
      {"value that is no path", "User-agent: *\nDisallow: b\nDisallow: http://h/b\n", "/b", true},
      {"CR only", "User-agent: *\rDisallow: /b\rAllow: /b/c\r", "/b/x", false},
      {"CR only, second rule", "User-agent: *\rDisallow: /b\rAllow: /b/c\r", "/b/c", true},
      {"CR LF", "User-agent: *\r\nDisallow: /b\r\n", "/b", false},
      {"no line end at the end", "User-agent: *\nDisallow: /b", "/b", false},
      {"byte order mark", "\xEF\xBB\xBFUser-agent: *\nDisallow: /b\n", "/b", false},
      {"byte order mark only at the start",
       "User-agent: *\n\xEF\xBB\xBF"
       "Disallow: /b\n",
       "/b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(RobotsRules::Parse(c.text, "Trawler").Allowed(c.path), c.allowed) << c.name;
}

// The rule `Disallow: <pattern>` alone applies to the path.
bool Disallows(const std::string& pattern, std::string_view path) {
  return !RobotsRules::Parse("User-agent: *\nDisallow: " + pattern + "\n", "Trawler").Allowed(path);
}

TEST(RobotsRules, Patterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"/fish", "/fish", true},
      {"/fish", "/fish.html", true},
      {"/fish", "/fish/salmon.html", true},
      {"/fish", "/Fish.asp", false},  // paths are case-sensitive
      {"/fish", "/catfish", false},
      {"/fish", "/?id=fish", false},
      {"/fish*", "/fishheads/yummy.html", true},
      {"/*.php", "/filename.php", true},
      {"/*.php", "/folder/filename.php?parameters", true},
      {"/*.php", "/windows.PHP", false},
      {"/*.php$", "/filename.php", true},
      {"/*.php$", "/filename.php?parameters", false},
      {"/*.php$", "/filename.php5", false},
      {"/fish*.php", "/fish.php", true},
      {"/fish*.php", "/fishheads/catfish.php?parameters", true},
      {"/fish*.php", "/Fish.PHP", false},
      {"/this/path/exactly$", "/this/path/exactly", true},
      {"/this/path/exactly$", "/this/path/exactly/", false},
      {"/this/*/exactly", "/this/a/b/exactly", true},
      {"/this/*/exactly", "/this/exactly", false},
      {"/a*a$", "/a", false},  // the last piece needs room of its own
      {"/a*ba$", "/aba", true},
      {"/*a*a", "/aa", true},
      {"/*a*a", "/a", false},
      {"/a**b", "/ab", true},
      {"*", "/anything", true},
      {"/*$", "/", true},
      {"/$", "/", true},
      {"/$", "/a", false},
      {"/a$b", "/a$b", true},  // "$" is special only at the end
      {"/a$b", "/a", false},
      {"/a$$", "/a$", true},
      {"/a$$", "/a$b", false},
      // A special character meant verbatim is written percent-encoded.
      {"/path/file-with-a-%2A.html", "/path/file-with-a-*.html", true},
      {"/path/file-with-a-%2A.html", "/path/file-with-a-%2a.html", true},
      {"/path/file-with-a-%2A.html", "/path/file-with-a-x.html", false},
      {"/path/foo-%24", "/path/foo-$", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Disallows(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

TEST(RobotsRules, LongestMatchWins) {
  // RFC 9309, section 5.2.
  ExpectPaths("User-Agent: foobot\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n",
              {
                  {"foobot", "/example/page/", true},
                  {"foobot", "/example/page/disallowed.gif", false},
                  {"foobot", "/example/page/disallowed.gif2", false},
              });
  struct Case {
    const char* rules;
    const char* path;
    bool allowed;
  } cases[] = {
      {"Allow: /p\nDisallow: /p\n", "/page", true},  // a tie goes to Allow, in either order
      {"Disallow: /p\nAllow: /p\n", "/page", true},
      {"Allow: /p\nDisallow: /p*\n", "/page", false},  // "*" counts towards the length
      {"Allow: /$\nDisallow: /\n", "/", true},
      {"Allow: /$\nDisallow: /\n", "/a", false},
      {"Disallow: /\nAllow: /a\nDisallow: /ab\nAllow: /abc\n", "/abcd", true},
      {"Disallow: /\nAllow: /a\nDisallow: /ab\nAllow: /abc\n", "/abd", false},
      {"Disallow: /\nAllow: /a\nDisallow: /ab\nAllow: /abc\n", "/b", false},
      {"Disallow: /*.gif$\nAllow: /images/\n", "/images/a.gif", true},
      {"Disallow: /*.gif$\nAllow: /i/\n", "/i/a.gif", false},
      {"Disallow: /\n", "/robots.txt", true},
      {"Disallow: /\n", "", false},                       // an empty path is the root
      {"Allow: /%61b\nDisallow: /abc\n", "/abc", false},  // lengths are compared in normalised form
  };
  for (const Case& c : cases)
    EXPECT_EQ(RobotsRules::Parse(std::string("User-agent: *\n") + c.rules, "Trawler").Allowed(c.path), c.allowed)
        << c.rules << c.path;
}

TEST(RobotsRules, NormalizePath) {
  struct Case {
    const char* path;
    const char* normalized;
  } cases[] = {
      // RFC 9309, section 2.2.2.
      {"/foo/bar?baz=quz", "/foo/bar?baz=quz"},
      {"/foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84"},
      {"/foo/bar/%E3%83%84", "/foo/bar/%E3%83%84"},
      {"/foo/bar/%62%61%7A", "/foo/bar/baz"},
      {"/%41%5a%30-%2d%2E%5F%7e", "/AZ0--._~"},
      {"/a%2fb%2Fc", "/a%2Fb%2Fc"},  // reserved characters stay encoded
      {"/%3f%e3%25", "/%3F%E3%25"},
      {"/a b\t\x7F\x01", "/a%20b%09%7F%01"},
      {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"/*$", "/%2A%24"},
      {"/!'()+,;=:@&?/", "/!'()+,;=:@&?/"},
      {"/100%", "/100%25"},
      {"/%4", "/%254"},
      {"/%zz%4g", "/%25zz%254g"},
      {"/%%41", "/%25A"},
      {"/%2541", "/%2541"},  // one decoding only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RobotsRules::NormalizePath(c.path), c.normalized) << c.path;
    EXPECT_EQ(RobotsRules::NormalizePath(c.normalized), c.normalized) << c.path;
  }
  EXPECT_EQ(RobotsRules::NormalizePath(std::string_view("/a\0b", 4)), "/a%00b");
}

TEST(RobotsRules, PercentEncodingMatchesBothWays) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"/foo/%62ar", "/foo/bar", true},
      {"/foo/bar", "/foo/%62ar", true},
      {"/foo/%62ar", "/foo/%42ar", false},
      {"/a%2Fb", "/a/b", false},  // an encoded "/" is no "/"
      {"/a/b", "/a%2Fb", false},
      {"/a%2fb", "/a%2Fb", true},
      {"/\xE3\x83\x84", "/%e3%83%84", true},
      {"/%E3%83%84", "/\xE3\x83\x84", true},
      {"/a b", "/a%20b", true},
      {"/a%20b", "/a b", true},
      {"/*%3D1$", "/x?a=1", false},
      {"/*=1$", "/x?a=1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Disallows(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

TEST(RobotsRules, SizeLimits) {
  const std::string head = "User-agent: *\nDisallow: /first\n";
  std::string padding = "# " + std::string(RobotsRules::kMaxParsed, 'x');
  padding.resize(RobotsRules::kMaxParsed - head.size() - 1);
  padding += '\n';  // the text so far is exactly kMaxParsed bytes
  const std::string full = head + padding;
  ASSERT_EQ(full.size(), RobotsRules::kMaxParsed);

  EXPECT_FALSE(RobotsRules::Parse(full + "Disallow: /after\n", "Trawler").Allowed("/first"));
  EXPECT_TRUE(RobotsRules::Parse(full + "Disallow: /after\n", "Trawler").Allowed("/after"));
  // The line that the limit cuts is dropped, not read as "Disallow: /".
  std::string text = full.substr(0, RobotsRules::kMaxParsed - 12) + "\nDisallow: /" + std::string(50, 'a');
  EXPECT_TRUE(RobotsRules::Parse(text, "Trawler").Allowed("/b"));
  // A line that ends exactly at the limit counts, whatever its line end.
  for (const char* lineEnd : {"\n", "\r", "\r\n"}) {
    text = full.substr(0, RobotsRules::kMaxParsed - 13) + "\nDisallow: /b" + lineEnd + "Allow: /b\n";
    EXPECT_FALSE(RobotsRules::Parse(text, "Trawler").Allowed("/b")) << lineEnd;
  }
  text = full.substr(0, RobotsRules::kMaxParsed - 14) + "\nDisallow: /b\nAllow: /b\n";
  EXPECT_FALSE(RobotsRules::Parse(text, "Trawler").Allowed("/b"));

  const std::string longest = "/" + std::string(RobotsRules::kMaxPatternLength - 1, 'a');
  EXPECT_TRUE(Disallows(longest, longest));
  EXPECT_FALSE(Disallows(longest + "a", longest + "a"));
}

TEST(RobotsRules, HostilePatternsMatchQuickly) {
  // A backtracking matcher needs exponential time for these; the suite's
  // timeout catches it.
  std::string pattern = "/";
  for (int i = 0; i < 40; ++i) pattern += "*a";
  std::string text = "User-agent: *\n";
  for (int i = 0; i < 200; ++i) text += "Disallow: " + pattern + "b" + std::to_string(i) + "\n";
  text += "Disallow: " + pattern + "*$\n";
  const RobotsRules rules = RobotsRules::Parse(text, "Trawler");
  const std::string path = "/" + std::string(1000, 'a');
  EXPECT_FALSE(rules.Allowed(path));
  EXPECT_TRUE(rules.Allowed("/" + std::string(39, 'a')));
}

TEST(RobotsRules, CrawlDelay) {
  struct Case {
    const char* value;
    std::optional<double> seconds;
  } cases[] = {
      {"10", 10.0},
      {"0.5", 0.5},
      {".5", 0.5},
      {"3.", 3.0},
      {"0", 0.0},
      {" 7 # c", 7.0},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
      {"1.2.3", std::nullopt},
      {"5s", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const Case& c : cases) {
    const RobotsRules rules = RobotsRules::Parse(std::string("User-agent: *\nCrawl-delay:") + c.value + "\n", "x");
    EXPECT_EQ(rules.crawlDelay(), c.seconds) << c.value;
  }

  // The first valid value of the chosen groups; "*" groups do not lend theirs.
  const std::string text =
      "User-agent: *\nCrawl-delay: 9\n"
      "User-agent: Trawler\nCrawl-delay: soon\nDisallow: /a\n"
      "User-agent: trawler\nCrawl-delay: 2.5\nCrawl-delay: 4\n";
  EXPECT_EQ(RobotsRules::Parse(text, "Trawler").crawlDelay(), 2.5);
  EXPECT_EQ(RobotsRules::Parse(text, "Other").crawlDelay(), 9.0);
  EXPECT_EQ(RobotsRules::Parse("User-agent: *\nCrawl-delay: 9\nUser-agent: Trawler\n", "Trawler").crawlDelay(),
            std::nullopt);
  EXPECT_EQ(RobotsRules::Parse("Crawl-delay: 9\n", "Trawler").crawlDelay(), std::nullopt);
}

TEST(RobotsRules, FixedAnswers) {
  const RobotsRules none = RobotsRules::AllowAll();
  const RobotsRules all = RobotsRules::DisallowAll();
  for (const char* path : {"/", "/a", "/a?b", "/robots.txt?x"}) {
    EXPECT_TRUE(none.Allowed(path)) << path;
    EXPECT_FALSE(all.Allowed(path)) << path;
  }
  EXPECT_TRUE(all.Allowed("/robots.txt"));
  EXPECT_TRUE(all.Allowed("/robots%2Etxt"));
  EXPECT_EQ(all.crawlDelay(), std::nullopt);
  // No group at all, or none for us or "*".
  EXPECT_TRUE(RobotsRules::Parse("", "Trawler").Allowed("/a"));
  EXPECT_TRUE(RobotsRules::Parse("User-agent: x\nDisallow: /\n", "Trawler").Allowed("/a"));
}

}  // namespace
}  // namespace trawler
