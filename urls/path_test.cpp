#include "urls/path.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(SimplifyPath, Segments) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"/a/b/..", "/a/"},
      {"/..", "/"},
      {"/a/b/../c.html", "/a/c.html"},
      {"/a/b/../../../d.html", "/d.html"},
      {"/a/b/./d.html", "/a/b/d.html"},
      {"/a/b/sub/", "/a/b/sub/"},
      {"..", ""},
      {".", ""},
      {"a/..", ""},
      {"../../a", "a"},
      {"/../x", "/x"},
      {"././a", "a"},
      {"/a/.", "/a/"},
      {"x../y", "x../y"},
      {"/a/..b/c", "/a/..b/c"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string path = c.in;
    SimplifyPath(path);
    EXPECT_EQ(path, c.out) << c.in;
  }
}

TEST(AppendSlashWithoutExtension, OnlyNamesWithoutDot) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/dir", "/dir/"},
               {"/a.b", "/a.b"},
               {"/dir/", "/dir/"},
               {"/a.d/x", "/a.d/x/"},
               {"/a/cgi?q=1", "/a/cgi?q=1/"},
               {"/a/page.html?x=1", "/a/page.html?x=1"}};
  for (const Case& c : cases) {
    std::string path = c.in;
    AppendSlashWithoutExtension(path);
    EXPECT_EQ(path, c.out) << c.in;
  }
}

}  // namespace
}  // namespace trawler
