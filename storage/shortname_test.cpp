#include "storage/shortname.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace trawler {
namespace {

// A registry fed the way AddMeta feeds it: each URL gets its short name from
// the maker and is then appended.
class ShortNameTest : public ::testing::Test {
 protected:
  std::optional<std::string> Add(const std::string& url, bool iso9660 = false) {
    auto name = maker_.ShortNameFor(url, "index.htm", iso9660, registry_);
    registry_.Append(url, 0, name);
    return name;
  }

  MetaRegistry registry_;
  ShortNameMaker maker_;
};

TEST_F(ShortNameTest, NameIsBaseAndExtensionOfLastSegment) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"http://h/", "index.htm"},
      {"http://h/docs/my-page.html", "my_page.htm"},
      {"http://h/archive.tar.gz", "archive.gz"},
      {"http://h/longername.html", "longerna.htm"},
      {"http://h/a b+c.txt", "a_b_c.txt"},
      {"http://h/x.cgi?a=1", "x.cgi"},
      {"http://h/run?q=a.b", "run_q_a.b"},
      {"http://h/.htaccess", ".hta"},
      {"http://h/README", "README"},
      {"http://h/Mixed.Case.HTML", "Mixed.HTM"},
      {"http://h/dir/", "index.htm"},
      {"http://h:8080/caf\xc3\xa9.htm", "caf__.htm"},
      {"http://h/x.", "x."},
  };
  for (const auto& c : cases) {
    MetaRegistry fresh;
    ShortNameMaker maker;
    EXPECT_EQ(maker.ShortNameFor(c.url, "index.htm", false, fresh), c.expected) << c.url;
  }
}

TEST_F(ShortNameTest, RepeatedNamesGetLowerCaseHexNumbers) {
  std::vector<std::string> expected = {"index.htm", "index0.htm", "index1.htm"};
  for (int i = 2; i <= 9; ++i) expected.push_back("index" + std::to_string(i) + ".htm");
  for (char c : std::string("abcdef")) expected.push_back(std::string("index") + c + ".htm");
  expected.push_back("index10.htm");  // the eighteenth
  expected.push_back("index11.htm");
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Add("http://h/d" + std::to_string(i) + "/index.html"), expected[i]) << i;
}

TEST_F(ShortNameTest, NumbersCutLongBasesToEightCharacters) {
  EXPECT_EQ(Add("http://h/longername.html"), "longerna.htm");
  EXPECT_EQ(Add("http://h/a/longername.html"), "longern0.htm");
  for (int i = 1; i <= 9; ++i) Add("http://h/" + std::to_string(i) + "/longername.html");
  // Number a gives longerna.htm, which the first document holds.
  EXPECT_EQ(Add("http://h/b/longername.html"), "longernb.htm");
  for (int i = 0; i < 4; ++i) Add("http://h/c" + std::to_string(i) + "/longername.html");
  EXPECT_EQ(Add("http://h/d/longername.html"), "longer10.htm");
}

TEST_F(ShortNameTest, Iso9660UpperCasesEveryCandidate) {
  EXPECT_EQ(Add("http://h/", true), "INDEX.HTM");
  EXPECT_EQ(Add("http://h/a/index.html", true), "INDEX0.HTM");
  for (int i = 1; i <= 9; ++i) Add("http://h/" + std::to_string(i) + "/index.html", true);
  EXPECT_EQ(Add("http://h/b/index.html", true), "INDEXA.HTM");
}

TEST_F(ShortNameTest, TakenIgnoresCase) {
  registry_.Append("http://h/old", 0, std::string("INDEX.HTM"));
  registry_.Append("http://h/old0", 0, std::string("Index0.Htm"));
  EXPECT_EQ(Add("http://h/"), "index1.htm");
  // And the other way round: lower-case names block upper-case candidates.
  EXPECT_EQ(Add("http://h/x/", true), "INDEX2.HTM");
}

TEST_F(ShortNameTest, FirstFreeNumberWinsAroundNamesTakenElsewhere) {
  registry_.Append("http://h/a", 0, std::string("page.htm"));
  registry_.Append("http://h/b", 0, std::string("page0.htm"));
  registry_.Append("http://h/c", 0, std::string("page2.htm"));
  EXPECT_EQ(Add("http://h/1/page.html"), "page1.htm");
  EXPECT_EQ(Add("http://h/2/page.html"), "page3.htm");
  // A name that was offered but never stored stays free.
  EXPECT_EQ(maker_.ShortNameFor("http://h/3/page.html", "index.htm", false, registry_), "page4.htm");
  EXPECT_EQ(maker_.ShortNameFor("http://h/4/page.html", "index.htm", false, registry_), "page4.htm");
  // Entries without a name take none.
  registry_.Append("http://h/none", 0, std::nullopt);
  EXPECT_EQ(Add("http://h/5/page.html"), "page4.htm");
}

TEST_F(ShortNameTest, AnotherOrShrunkRegistryStartsAfresh) {
  for (int i = 0; i < 5; ++i) Add("http://h/" + std::to_string(i) + "/index.html");
  registry_.clear();
  registry_.Append("http://h/", 0, std::string("index.htm"));
  EXPECT_EQ(Add("http://h/y/index.html"), "index0.htm");

  for (int i = 0; i < 5; ++i) Add("http://h/z" + std::to_string(i) + "/index.html");
  MetaRegistry other;
  other.Append("http://h/", 0, std::string("index.htm"));
  EXPECT_EQ(maker_.ShortNameFor("http://h/x/index.html", "index.htm", false, other), "index0.htm");
}

TEST_F(ShortNameTest, ManyEqualNamesStayDistinct) {
  std::unordered_set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    auto name = Add("http://h/p" + std::to_string(i) + "/index.html");
    ASSERT_TRUE(name) << i;
    EXPECT_LE(name->size(), 12u);
    EXPECT_TRUE(seen.insert(ToUpperAscii(*name)).second) << *name;
  }
  EXPECT_EQ(seen.count("INDE4E1E.HTM"), 1u);  // number 19998 cuts the base to 4
}

}  // namespace
}  // namespace trawler
