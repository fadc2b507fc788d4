#include "storage/localpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/process.h"

namespace trawler {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(FixLocalPathTest, ReplacesCharactersAndOneTrailingSeparator) {
  struct Case {
    std::string input;
    bool fat;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"grabbed", false, "grabbed"},
      {"grabbed/", false, "grabbed"},
      {"grabbed//", false, "grabbed/"},
      {"grabbed\\", false, "grabbed"},
      {"C:\\grab\\sub", false, "C:/grab/sub"},
      {"/srv/a b&c*d+e;f<g>h?i|j", false, "/srv/a_b_c_d_e_f_g_h_i_j"},
      {"/srv/my.site/x.y", false, "/srv/my.site/x.y"},
      {"/srv/my.site/x.y", true, "/srv/my_site/x_y"},
      {"/srv/~me/%a=b-c(d)", false, "/srv/~me/%a=b-c(d)"},
      {"/", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FixLocalPath(c.input, c.fat), c.expected) << c.input << " fat=" << c.fat;
}

TEST(FixCgiNameTest, CleansCharactersAndRenamesCgiDirectory) {
  const std::vector<TextCase> cases = {
      {"/h/docs/a.html", "/h/docs/a.html"},
      {"/h/a*b(c)!\"'@,", "/h/a_b_c______"},
      {"/h/~me/%20=x-y_z.#", "/h/~me/%20=x-y_z.#"},
      {"/h/caf\xc3\xa9", "/h/caf__"},
      // Everything from the first "#" (else the first "?") on is left alone.
      {"/h/a b?c d", "/h/a_b?c d"},
      {"/h/a b?c d#e f", "/h/a_b_c_d#e f"},
      // The cgi-bin directory and the script name.
      {"/h/cgi-bin/search", "/h/cgi-out/tearch"},
      {"/h/CGI-BIN/run.pl", "/h/CGI-out/run.pl"},
      {"/h/Cgi-Bin/zap", "/h/Cgi-out/_ap"},
      {"/h/cgi-bin/Zed", "/h/cgi-out/_ed"},
      {"/h/cgi-bin/9x", "/h/cgi-out/_x"},
      {"/h/cgi-bin/~x", "/h/cgi-out/_x"},
      {"/h/cgi-bin/a1", "/h/cgi-out/b1"},
      {"/h/cgi-bin/", "/h/cgi-out_"},
      {"/h/cgi-bin/sub/run", "/h/cgi-out/sub/sun"},
      {"/h/cgi-bin/sub/", "/h/cgi-out/sub_"},
      {"/h/cgi-bin/s?q=1", "/h/cgi-out/t?q=1"},
      {"/h/cgi-bin/s#top", "/h/cgi-out/t#top"},
      {"/cgi-bin/a/cgi-bin/b", "/cgi-out/a/cgi-bin/c"},
      // The backslash form is looked for only when the "/" form is absent.
      {"\\h\\cgi-bin\\search", "\\h\\cgi-out\\tearch"},
      {"\\h\\cgi-bin\\sub\\run", "\\h\\cgi-out\\sub\\sun"},
      {"\\cgi-bin\\a/b", "\\cgi-out\\a/c"},
      {"/cgi-bin\\x", "/cgi-bin\\x"},
      // A query is not part of the search.
      {"/h/x?/cgi-bin/y", "/h/x?/cgi-bin/y"},
      {"cgi-bin/x", "cgi-bin/x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.input;
    FixCgiName(text);
    EXPECT_EQ(text, c.expected) << c.input;
  }
}

TEST(SafeDotComponentsTest, RewritesOnlyExactDotComponents) {
  const std::vector<TextCase> cases = {
      {"a/./b/../c", "a/_/b/__/c"}, {"/..", "/__"},   {"../", "__/"}, {".", "_"}, {"..", "__"}, {"...", "..."},
      {".a/a./..b", ".a/a./..b"},   {"a//b", "a//b"}, {"", ""},       {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeDotComponents(c.input), c.expected) << c.input;
}

struct LocalCase {
  std::string base;
  std::string host;
  std::string path;
  std::string expected;
};

TEST(LinkFilePartTest, EncodesWhatABrowserWouldDecodeAndLeavesTheQuery) {
  const std::pair<std::string, std::string> cases[] = {
      {"/h/a/b.html", "/h/a/b.html"},
      {"/h/q%20r.gif", "/h/q%2520r.gif"},
      {"/h/Caf%C3%A9.html", "/h/Caf%25C3%25A9.html"},
      {"/h/a b\x01\x7F\xC3\xA9.txt", "/h/a%20b%01%7F%C3%A9.txt"},
      {"/h/x\\y", "/h/x%5Cy"},
      {"/h/p.cgi?q=%20 x", "/h/p.cgi?q=%20 x"},
      {"../a/_/__/~x=y#", "../a/_/__/~x=y#"},
  };
  for (const auto& [name, link] : cases) {
    EXPECT_EQ(EncodeLinkFilePart(name), link) << name;
    EXPECT_EQ(DecodeLinkFilePart(link), name) << link;
  }
  // Lone or short escapes are kept as written.
  EXPECT_EQ(DecodeLinkFilePart("/a%2/b%zz%"), "/a%2/b%zz%");
  EXPECT_EQ(DecodeLinkFilePart("/a%41?%41"), "/aA?%41");
}

TEST(LocalPathForTest, MirrorsHostAndPath) {
  const std::vector<LocalCase> cases = {
      {"grabbed", "h", "/", "grabbed/h/index.html"},
      {"grabbed", "h", "/docs/a.html", "grabbed/h/docs/a.html"},
      {"grabbed", "h", "/docs/A b&c (1).htm", "grabbed/h/docs/A_b_c__1_.htm"},
      {"grabbed", "h", "/x.cgi?a=1", "grabbed/h/x.cgi"},
      {"grabbed", "h", "/x.cgi?a=2", "grabbed/h/x.cgi"},
      {"grabbed", "h", "/dir/?q=1", "grabbed/h/dir/index.html"},
      {"grabbed", "h", "/dir/#part", "grabbed/h/dir/index.html"},
      {"grabbed", "h", "/page#a?b", "grabbed/h/page"},
      {"grabbed", "h", "/cgi-bin/search", "grabbed/h/cgi-out/tearch"},
      {"grabbed", "h", "/CGI-BIN/run.pl", "grabbed/h/CGI-out/run.pl"},
      {"grabbed", "h", "/cgi-bin/zap", "grabbed/h/cgi-out/_ap"},
      {"grabbed", "h", "/cgi-bin/", "grabbed/h/cgi-out/index.html"},
      {"grabbed", "h", "/a\\b", "grabbed/h/a/b"},
      {"grabbed", "h", "/dir\\", "grabbed/h/dir/index.html"},
      {"grabbed", "h", "/a:b;c<d>e|f+g*h", "grabbed/h/a_b_c_d_e_f_g_h"},
      {"grabbed", "h", "/~me/%7E=x-y", "grabbed/h/~me/%7E=x-y"},
      {"grabbed", "a b&c*d+e:f;g<h>i?j\\k|l", "/", "grabbed/a_b_c_d_e_f_g_h_i_j_k_l/index.html"},
      {"grabbed", "h", "", "grabbed/h"},
      // Empty host: FAT-mode short names and the META file.
      {"grabbed", "", "Meta.Dat", "grabbed/Meta.Dat"},
      {"grabbed", "", "INDEX0.HTM", "grabbed/INDEX0.HTM"},
      {"grabbed", "", "/", "grabbed/index.html"},
      {"grabbed", "", "\\x", "grabbed/x"},
      // The base is used as given, cgi-bin or special characters included.
      {"/srv/grabs/cgi-bin+old", "h", "/x", "/srv/grabs/cgi-bin+old/h/x"},
      {"/srv/cgi-bin", "", "cgi-bin/x", "/srv/cgi-bin/cgi-out/y"},
      {"", "h", "/a", "/h/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocalPathFor(c.base, c.host, c.path, "index.html"), c.expected)
        << c.base << " | " << c.host << " | " << c.path;
}

// True when every component after `base` is a plain name, so the file system
// cannot resolve the name to anything outside `base`.
bool StaysBelow(const std::string& name, const std::string& base) {
  if (name.compare(0, base.size() + 1, base + "/") != 0) return false;
  std::string_view rest(name);
  rest.remove_prefix(base.size() + 1);
  size_t start = 0;
  while (true) {
    size_t slash = rest.find('/', start);
    std::string_view part = rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
    if (part == "." || part == "..") return false;
    if (part.find('\0') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

TEST(LocalPathForTest, HostileHostsAndPathsStayBelowBase) {
  const std::vector<LocalCase> cases = {
      {"grabbed", "h", "/../../etc/passwd", "grabbed/h/__/__/etc/passwd"},
      {"grabbed", "", "/../../etc/passwd", "grabbed/__/__/etc/passwd"},
      {"grabbed", "", "../x", "grabbed/__/x"},
      {"grabbed", "", "..", "grabbed/__"},
      {"grabbed", "", ".", "grabbed/_"},
      {"grabbed", "h", "/..", "grabbed/h/__"},
      {"grabbed", "h", "/../", "grabbed/h/__/index.html"},
      {"grabbed", "h", "/./a/./b", "grabbed/h/_/a/_/b"},
      {"grabbed", "h", "/..\\..\\x", "grabbed/h/__/__/x"},
      {"grabbed", "", "\\..\\..\\x", "grabbed/__/__/x"},
      {"grabbed", "h", "/%2e%2e/%2E%2E/x", "grabbed/h/%2e%2e/%2E%2E/x"},
      {"grabbed", "h", "/a//../b", "grabbed/h/a//__/b"},
      {"grabbed", "", "//etc/passwd", "grabbed//etc/passwd"},
      {"grabbed", "h", "//..//..", "grabbed/h//__//__"},
      {"grabbed", "h", "/..?/../../x", "grabbed/h/__"},
      {"grabbed", "h", "/..#/../../x", "grabbed/h/__"},
      {"grabbed", "h", "/.../x", "grabbed/h/.../x"},
      {"grabbed", "..", "/x", "grabbed/__/x"},
      {"grabbed", ".", "/x", "grabbed/_/x"},
      {"grabbed", "../..", "/x", "grabbed/__/__/x"},
      {"grabbed", "h/../../..", "/x", "grabbed/h/__/__/__/x"},
      {"grabbed", "..\\..", "/x", "grabbed/.._../x"},
      {"grabbed", "a#/../..", "/x", "grabbed/a#/__/__/x"},
      {"grabbed", "a?/..", "/x", "grabbed/a_/__/x"},
      {"grabbed", "h", "/cgi-bin/..", "grabbed/h/cgi-out/__"},
      {"grabbed", "h", "/cgi-bin/-", "grabbed/h/cgi-out/_"},
  };
  for (const auto& c : cases) {
    std::string name = LocalPathFor(c.base, c.host, c.path, "index.html");
    EXPECT_EQ(name, c.expected) << c.host << " | " << c.path;
    EXPECT_TRUE(StaysBelow(name, c.base)) << name;
  }
  // A default name given as ".." cannot lead out either.
  EXPECT_EQ(LocalPathFor("grabbed", "h", "/dir/", ".."), "grabbed/h/dir/__");
}

class LocalDirsTest : public ::testing::Test {
 protected:
  bool IsDir(const std::string& path) { return std::filesystem::is_directory(path); }
  void WriteFile(const std::string& path) { std::ofstream(path) << "x"; }

  testkit::TempDir tempDir_;
  const std::string root_ = tempDir_.path();
};

TEST_F(LocalDirsTest, CreatesEveryMissingLevelButNotTheFile) {
  std::ostringstream err;
  const std::string name = root_ + "/grab/sub/h/docs/a.html";
  EXPECT_TRUE(CreateDirectoriesFor(name, err));
  EXPECT_TRUE(IsDir(root_ + "/grab/sub/h/docs"));
  EXPECT_FALSE(std::filesystem::exists(name));
  // Existing levels are no error.
  EXPECT_TRUE(CreateDirectoriesFor(name, err));
  EXPECT_TRUE(CreateDirectoriesFor(root_ + "/grab//sub/h/b.html", err));
  EXPECT_EQ(err.str(), "");
}

TEST_F(LocalDirsTest, DirectoriesGetModeAllowedByUmask) {
  std::ostringstream err;
  mode_t old = ::umask(027);
  bool ok = CreateDirectoriesFor(root_ + "/d/x", err);
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st;
  ASSERT_EQ(::stat((root_ + "/d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(LocalDirsTest, FileInTheWayIsReportedAndDeeperLevelsNotTried) {
  WriteFile(root_ + "/f");
  std::ostringstream err;
  EXPECT_FALSE(CreateDirectoriesFor(root_ + "/f/g/h/x.html", err));
  EXPECT_EQ(err.str(), "! Couldn't create directory " + root_ + "/f/g (" + std::to_string(ENOTDIR) + ")\n");

  std::ostringstream lastLevel;
  EXPECT_FALSE(CreateDirectoriesFor(root_ + "/f/x.html", lastLevel));
  EXPECT_EQ(lastLevel.str(), "! Couldn't create directory " + root_ + "/f (" + std::to_string(EEXIST) + ")\n");
}

TEST_F(LocalDirsTest, MakeLocalPathCreatesDirectoriesOfBaseAndName) {
  std::ostringstream err;
  const std::string base = root_ + "/grabbed";
  auto meta = MakeLocalPath(base, "", "Meta.Dat", "index.html", err);
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, base + "/Meta.Dat");
  EXPECT_TRUE(IsDir(base));

  auto doc = MakeLocalPath(base, "h", "/dir/?q=1", "index.html", err);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc, base + "/h/dir/index.html");
  EXPECT_TRUE(IsDir(base + "/h/dir"));
  EXPECT_EQ(err.str(), "");
}

TEST_F(LocalDirsTest, MakeLocalPathKeepsNameWhenDirectoryFails) {
  WriteFile(root_ + "/h");
  std::ostringstream err;
  auto name = MakeLocalPath(root_, "h", "/a/b.html", "index.html", err);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, root_ + "/h/a/b.html");
  EXPECT_NE(err.str().find("! Couldn't create directory " + root_ + "/h/a ("), std::string::npos);
}

TEST_F(LocalDirsTest, OverlongNamesAreRefusedWithoutCreatingAnything) {
  const std::string base = root_ + "/g";
  const std::string prefix = base + "/h/";
  const std::string segment(49, 's');
  auto pathOfLength = [&](size_t total) {
    std::string path = "/";
    while (prefix.size() + path.size() - 1 + segment.size() + 1 < total) path += segment + "/";
    path += std::string(total - (prefix.size() + path.size() - 1), 'f');
    return path;
  };

  std::ostringstream err;
  const std::string longest = pathOfLength(kMaxLocalName);
  auto ok = MakeLocalPath(base, "h", longest, "index.html", err);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), kMaxLocalName);
  EXPECT_EQ(err.str(), "");

  std::filesystem::remove_all(base);
  const std::string tooLong = pathOfLength(kMaxLocalName + 1);
  auto refused = MakeLocalPath(base, "h", tooLong, "index.html", err);
  EXPECT_FALSE(refused);
  const std::string full = LocalPathFor(base, "h", tooLong, "index.html");
  ASSERT_EQ(full.size(), kMaxLocalName + 1);
  EXPECT_EQ(err.str(), "! Local file name too long, skipped: " + full.substr(0, 60) + "...\n");
  EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(PrepReplTest, AddsLeadingAndRemovesOneTrailingSlash) {
  const std::vector<TextCase> cases = {
      {"mirror/", "/mirror"},
      {"/mirror", "/mirror"},
      {"mirror", "/mirror"},
      {"/", ""},
      {"", ""},
      {"a/b/", "/a/b"},
      {"//", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareReplacement(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace trawler
