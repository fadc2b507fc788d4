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
  Node current;
  current.host = "h";
  current.path = "/a/x.html";

  struct Case {
    const char* name;
    void (*configure)(Settings&);
    const char* link;
    const char* url;  // empty: not read back
  } cases[] = {
      {"default", [](Settings&) {}, "/h/a/b.html", "http://h/a/b.html"},
      {"default with port", [](Settings&) {}, "/k/c.html", "http://k:8080/c.html"},
      {"renamed cgi", [](Settings&) {}, "/h/cgi-out/tearch", "http://h/cgi-bin/search"},
      {"directory", [](Settings&) {}, "/h/d/", "http://h/d/"},
      {"server path", [](Settings&) {}, "/a/b.html", ""},
      {"relative in default", [](Settings&) {}, "b.html", ""},
      {"repl", [](Settings& s) { s.REPL = "/mirror"; }, "/mirror/h/a/b.html", "http://h/a/b.html"},
      {"repl missing", [](Settings& s) { s.REPL = "/mirror"; }, "/h/a/b.html", ""},
      {"client", [](Settings& s) { s.CLIENT = true; }, "b.html", "http://h/a/b.html"},
      {"client up", [](Settings& s) { s.CLIENT = true; }, "../../k/c.html", "http://k:8080/c.html"},
      {"swslash", [](Settings& s) { s.SWSLASH = true; }, "\\h\\a\\b.html", "http://h/a/b.html"},
  };
  for (const Case& c : cases) {
    Settings settings;
    c.configure(settings);
    LocalLinkIndex index(settings, meta);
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

TEST(LocalLinkIndex, FatShortNamesAndLaterEntries) {
  MetaRegistry meta;
  Settings settings;
  settings.FAT = true;
  LocalLinkIndex index(settings, meta);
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
