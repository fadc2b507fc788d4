#include "driver/startup.h"

#include <gtest/gtest.h>

#include <sstream>

namespace trawler {
namespace {

FileLoader NoFiles() {
  return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

TEST(Startup, AddEntryPaths) {
  struct Case {
    const char* entry;
    const char* firstPath;
    bool fixsl;
    const char* path;
  } cases[] = {
      {"page.html?x=1", "/a/b/index.html", false, "/a/b/page.html?x=1"},
      {"page.html?x=1", "/a/b/", false, "/a/b/page.html?x=1"},
      {"../c.html", "/a/b/x.html", false, "/a/c.html"},
      {"/abs/./x", "/a/b/", false, "/abs/./x"},  // absolute entries are taken as written
      {"q?x=../y", "/a/", false, "/a/q?x=../y"},
      {"dir", "/a/", true, "/a/dir/"},
      {"/dir", "/", true, "/dir/"},
      {"x.html", "/", false, "/x.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddEntryPath(c.entry, c.firstPath, c.fixsl), c.path) << c.entry;
}

TEST(Startup, StarPatternsAppendsOnce) {
  WordList patterns = {"http://a/", "http://b/*", "*"};
  StarPatterns(patterns);
  EXPECT_EQ(patterns, (WordList{"http://a/*", "http://b/*", "*"}));
}

TEST(Startup, DefaultExtensionsFollowTheExclusions) {
  std::ostringstream out;
  Settings all;
  ApplyDefaultExtensions(all, out, NoFiles());
  EXPECT_EQ(all.EXTENSIONS.size(), 14u);
  EXPECT_EQ(out.str(), "Warning: No extension defined. The defaults will be used..\n\n");

  Settings none;
  none.NOIMG = none.NOSND = none.NOAPPLET = true;
  ApplyDefaultExtensions(none, out, NoFiles());
  EXPECT_EQ(none.EXTENSIONS, (WordList{"HTM", "HTML", "SHTM", "SHTML", "TXT"}));

  Settings configured;
  configured.EXTENSIONS = {"PDF"};
  std::ostringstream quiet;
  ApplyDefaultExtensions(configured, quiet, NoFiles());
  EXPECT_EQ(configured.EXTENSIONS, WordList{"PDF"});
  EXPECT_EQ(quiet.str(), "");
}

TEST(Startup, DerivedSettingsKeepWhatIsConfigured) {
  Settings fat;
  fat.LOCALPATH = "out dir\\x.y/";
  fat.FAT = true;
  fat.PROXYAUTH = "u:p";
  fat.DENY = {"http://a/"};
  DeriveSettings(fat);
  EXPECT_EQ(fat.LOCALPATH, "out_dir/x_y");
  EXPECT_EQ(fat.DEFAULTNAME, "index.htm");
  EXPECT_EQ(fat.PROXYAUTH, std::nullopt);  // nothing to authenticate to
  EXPECT_EQ(fat.DENY, WordList{"http://a/*"});
  EXPECT_EQ(fat.NICE, 5);

  Settings configured;
  configured.LOCALPATH = "grabbed";
  configured.DEFAULTNAME = "home.htm";
  configured.PROXY = "proxy:3128";
  configured.PROXYAUTH = "u:p";
  configured.NICE = 0;
  DeriveSettings(configured);
  EXPECT_EQ(configured.DEFAULTNAME, "home.htm");
  EXPECT_EQ(configured.PROXYAUTH, "u:p");
  EXPECT_EQ(configured.NICE, 0);

  Settings longNames;
  longNames.LOCALPATH = "a.b";
  DeriveSettings(longNames);
  EXPECT_EQ(longNames.LOCALPATH, "a.b");
  EXPECT_EQ(longNames.DEFAULTNAME, "index.html");
}

struct QueueFixture : ::testing::Test {
  std::ostringstream out, err;
  RunContext ctx{out, err};
};

TEST_F(QueueFixture, UrlEntriesAreQueuedInOrderEvenWhenRepeated) {
  ctx.settings.URL = {"http://h/a", "page.html", "ftp://h/x", "http://h/a", "http://g:81/dir"};
  ctx.settings.FIXSL = true;
  ctx.settings.ADD = {"b.html"};
  QueueStartEntries(ctx);
  ASSERT_EQ(ctx.urls.queue.size(), 4u);
  EXPECT_EQ(ctx.urls.queue[0].path, "/a/");
  EXPECT_EQ(ctx.urls.queue[1].path, "/a/");
  EXPECT_EQ(ctx.urls.queue[2].host, "g");
  EXPECT_EQ(ctx.urls.queue[2].port, 81);
  EXPECT_EQ(ctx.urls.queue[3].path, "/a/b.html");
  EXPECT_EQ(ctx.urls.meta.size(), 3u);
  EXPECT_EQ(out.str(),
            "! Warning: URL syntax error -> page.html\n"
            "Warning: Start URL \"ftp://h/x\" cannot be fetched: unsupported scheme\n");
  EXPECT_EQ(ctx.settings.SITELIST, (WordList{"h", "h", "g"}));
}

TEST_F(QueueFixture, StartUrlsThatCannotBeFetchedAreNamed) {
  struct Case {
    const char* url;
    const char* out;
    size_t queued;
  } cases[] = {
      {"FTP://h/x", "Warning: Start URL \"FTP://h/x\" cannot be fetched: unsupported scheme\n", 0},
      {"mailto:me@h", "Warning: Start URL \"mailto:me@h\" cannot be fetched: unsupported scheme\n", 0},
      // Without a host it is queued as before, and fails when asked.
      {"http:///x", "Warning: Start URL \"http:///x\" cannot be fetched: malformed\n", 1},
      {"https://:8443", "Warning: Start URL \"https://:8443\" cannot be fetched: malformed\n", 1},
      // These have their warning already.
      {"http://h:0/", "! Warning: URL syntax error -> http://h:0/\n", 0},
      {"http:/h/x", "! Warning: URL syntax error -> http:/h/x\n", 1},
      {"HTTPS://h", "", 1},
  };
  for (const Case& c : cases) {
    RunContext run{out, err};
    out.str("");
    run.settings.URL = {c.url};
    QueueStartEntries(run);
    EXPECT_EQ(out.str(), c.out) << c.url;
    EXPECT_EQ(run.urls.queue.size(), c.queued) << c.url;
  }
}

TEST_F(QueueFixture, MetaEntriesComeFirstInContinueMode) {
  ctx.modes.continueMode = true;
  ctx.urls.meta.Append("http://m/old.html", 784111777, std::nullopt);
  ctx.urls.meta.Append("mailto:x", 0, std::nullopt);
  ctx.settings.URL = {"http://h/"};
  QueueStartEntries(ctx);
  ASSERT_EQ(ctx.urls.queue.size(), 2u);
  EXPECT_EQ(ctx.urls.queue[0].host, "m");
  EXPECT_EQ(ctx.urls.queue[1].host, "h");
}

TEST_F(QueueFixture, SiteListWinsOverChangeSite) {
  ctx.settings.siteListCount = 1;
  ctx.settings.CHANGESITE = 2;
  ChooseSiteRule(ctx);
  EXPECT_EQ(out.str(), "! CHANGESITE & SITELIST couldn't be used together!\nCHANGESITE ignored.\n");
  EXPECT_FALSE(ctx.urls.rules.siteChangeMode);

  RunContext other{out, err};
  other.settings.CHANGESITE = 1;
  other.settings.MAXDEEP = 3;
  ChooseSiteRule(other);
  EXPECT_TRUE(other.urls.rules.siteChangeMode);
  EXPECT_EQ(other.urls.rules.MAXDEEP, 3);
}

}  // namespace
}  // namespace trawler
