#include "html/readback.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(LocalLinkIndex, ReadsBackEveryLocalForm) {
  MetaRegistry meta;
  meta.Append("http://h/a/b.html", 0, std::nullopt);
  meta.Append("http://k:8080/c.html", 0, std::nullopt);
  meta.Append("http://h/cgi-bin/search", 0, std::nullopt);
  meta.Append("http://h/d/", 0, std::nullopt);
  meta.Append("http://h/a/q%20r.gif", 0, std::nullopt);
  Node current;
  current.host = "h";
  current.path = "/a/x.html";

  struct Case {
    const char* name;
    void (*configure)(PageOptions&);
    const char* link;
    const char* url;  // empty: not read back
  } cases[] = {
      {"default", [](PageOptions&) {}, "/h/a/b.html", "http://h/a/b.html"},
      {"default with port", [](PageOptions&) {}, "/k/c.html", "http://k:8080/c.html"},
      {"renamed cgi", [](PageOptions&) {}, "/h/cgi-out/tearch", "http://h/cgi-bin/search"},
      {"directory", [](PageOptions&) {}, "/h/d/", "http://h/d/"},
      {"server path", [](PageOptions&) {}, "/a/b.html", ""},
      {"relative in default", [](PageOptions&) {}, "b.html", ""},
      {"repl", [](PageOptions& o) { o.linkPrefix = "/mirror"; }, "/mirror/h/a/b.html", "http://h/a/b.html"},
      {"repl missing", [](PageOptions& o) { o.linkPrefix = "/mirror"; }, "/h/a/b.html", ""},
      {"client", [](PageOptions& o) { o.relativeLinks = true; }, "b.html", "http://h/a/b.html"},
      {"client up", [](PageOptions& o) { o.relativeLinks = true; }, "../../k/c.html", "http://k:8080/c.html"},
      {"swslash", [](PageOptions& o) { o.backslashes = true; }, "\\h\\a\\b.html", "http://h/a/b.html"},
      // Links are written encoded; those written before as the stored name was.
      {"encoded", [](PageOptions&) {}, "/h/a/q%2520r.gif", "http://h/a/q%20r.gif"},
      {"as stored", [](PageOptions&) {}, "/h/a/q%20r.gif", "http://h/a/q%20r.gif"},
      {"client encoded", [](PageOptions& o) { o.relativeLinks = true; }, "q%2520r.gif", "http://h/a/q%20r.gif"},
      {"encoded letters", [](PageOptions&) {}, "/h/a/%62.html", "http://h/a/b.html"},
      // A fragment is part of the link read back: no key holds one here.
      {"client fragment", [](PageOptions& o) { o.relativeLinks = true; }, "b.html#s", ""},
      {"client fragment in the query", [](PageOptions& o) { o.relativeLinks = true; }, "b.html?q#s", ""},
      {"client fragment in a removed segment", [](PageOptions& o) { o.relativeLinks = true; }, "x#y/../b.html",
       "http://h/a/b.html"},
  };
  for (const Case& c : cases) {
    PageOptions options;
    c.configure(options);
    LocalLinkIndex index(options, meta);
    std::optional<ResolvedReference> found = index.Lookup(c.link, current);
    if (*c.url == '\0') {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ("http://" + found->host + (found->port == 80 ? "" : ":" + std::to_string(found->port)) + found->path,
              c.url)
        << c.name;
  }
}

// A registry entry whose URL holds a "#" is read back from a link that holds it.
TEST(LocalLinkIndex, KeyWithAHash) {
  MetaRegistry meta;
  meta.Append("http://h/a/c#d.html", 0, std::nullopt);
  PageOptions options;
  options.relativeLinks = true;
  LocalLinkIndex index(options, meta);
  Node current;
  current.host = "h";
  current.path = "/a/x.html";
  const std::optional<ResolvedReference> found = index.Lookup("c#d.html", current);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "/a/c#d.html");
  EXPECT_FALSE(index.Lookup("c#e.html", current));
}

TEST(LocalLinkIndex, FatShortNamesAndLaterEntries) {
  MetaRegistry meta;
  PageOptions options;
  options.shortNames = true;
  LocalLinkIndex index(options, meta);
  Node current;
  current.host = "h";
  current.path = "/";
  EXPECT_FALSE(index.Lookup("INDEX0.HTM", current));
  meta.Append("http://h/x/index.html", 0, std::string("INDEX0.HTM"));
  std::optional<ResolvedReference> found = index.Lookup("INDEX0.HTM", current);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "/x/index.html");
}

}  // namespace
}  // namespace trawler
