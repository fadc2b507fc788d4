#include "driver/stubs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/process.h"

namespace trawler {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::WriteFile;

TEST(LocalFileLink, RelativeAndEncodedSoABrowserFindsTheExactName) {
  struct Case {
    const char* from;
    const char* to;
    const char* link;
  };
  const Case cases[] = {
      {"m/h/old.html", "m/h/new.html", "new.html"},
      {"m/h/a/b/old.html", "m/h/c/index.html", "../../c/index.html"},
      {"m/h/old.html", "m/other/x/y.html", "../other/x/y.html"},
      {"m/h/old", "m/h/q%20r #?.gif", "q%2520r%20%23%3F.gif"},
      {"m/h/old", "m/h/a:b\"<>&.html", "a%3Ab%22%3C%3E%26.html"},
      {"m/h/old", "m/h/caf\xC3\xA9.html", "caf%C3%A9.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(LocalFileLink("m", c.from, c.to), c.link);
  }
}

TEST(RedirectStubPage, ForwardsToTheLinkAndShowsTheUrlEscaped) {
  const std::string page = RedirectStubPage("new%20x.html", "https://h/new x.html?a=<b>&c=\"d\"");
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"0; url=new%20x.html\">"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"new%20x.html\">https://h/new x.html?a=&lt;b&gt;&amp;c=&quot;d&quot;</a>"),
            std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

class WriteRedirectStubTest : public ::testing::Test {
 protected:
  StubOutcome Write(const std::string& stub, const std::string& target, bool asPage) {
    fs::create_directories(fs::path(temp / stub).parent_path());
    return WriteRedirectStub(temp.path(), temp / stub, temp / target, "http://h/t", asPage, err);
  }
  void SetUp() override { fs::create_directories(temp / "h"); }
  testkit::TempDir temp;
  std::ostringstream err;
};

TEST_F(WriteRedirectStubTest, PageForHtmlNamesLinkForOthers) {
  WriteFile(temp / "h/old.html", "the old page");
  EXPECT_EQ(Write("h/old.html", "h/sub/new.html", true), StubOutcome::kWritten);
  EXPECT_NE(ReadFile(temp / "h/old.html").find("url=sub/new.html"), std::string::npos);

  EXPECT_EQ(Write("h/img/old.png", "h/new.png", false), StubOutcome::kWritten);
  EXPECT_EQ(fs::read_symlink(temp / "h/img/old.png"), "../new.png");
  WriteFile(temp / "h/new.png", "PNG");
  EXPECT_EQ(ReadFile(temp / "h/img/old.png"), "PNG");
  EXPECT_EQ(err.str(), "");
}

TEST_F(WriteRedirectStubTest, AnEarlierLinkIsReplacedNotWrittenThrough) {
  WriteFile(temp / "h/a.html", "A");
  WriteFile(temp / "h/b.html", "B");
  ASSERT_EQ(Write("h/old.html", "h/a.html", false), StubOutcome::kWritten);
  EXPECT_EQ(Write("h/old.html", "h/b.html", true), StubOutcome::kWritten);
  EXPECT_FALSE(fs::is_symlink(temp / "h/old.html"));
  EXPECT_EQ(ReadFile(temp / "h/a.html"), "A");
  EXPECT_NE(ReadFile(temp / "h/old.html").find("url=b.html"), std::string::npos);
}

TEST_F(WriteRedirectStubTest, NoStubWhereTheTargetLivesOrNeedsADirectory) {
  WriteFile(temp / "h/index.html", "content");
  EXPECT_EQ(Write("h/index.html", "h/index.html", true), StubOutcome::kNotNeeded);
  EXPECT_EQ(ReadFile(temp / "h/index.html"), "content");
  EXPECT_EQ(Write("h/dir", "h/dir/index.html", false), StubOutcome::kNoRoom);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "h/dir")));
  fs::create_directories(temp / "h/d2");
  EXPECT_EQ(Write("h/d2", "h/other.html", false), StubOutcome::kNoRoom);
  EXPECT_TRUE(fs::is_directory(temp / "h/d2"));
}

TEST_F(WriteRedirectStubTest, FailureIsReported) {
  EXPECT_EQ(
      WriteRedirectStub(temp.path(), temp / "missing/dir/old.html", temp / "h/new.html", "http://h/new", true, err),
      StubOutcome::kFailed);
  EXPECT_NE(err.str().find("! Couldn't write the redirect stub"), std::string::npos);
}

}  // namespace
}  // namespace trawler
