#include "driver/grabloop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/process.h"

namespace trawler {
namespace {

TEST(GrabLoop, HtmlByName) {
  struct Case {
    const char* name;
    bool html;
  } cases[] = {{"grabbed/h/index.html", true},
               {"grabbed/h/A.HTML", true},
               {"x.htmx", true},
               {"x.shtml", true},
               {"x.htm.bak", false},
               {"grabbed/h/noext", false},
               {"grabbed.d/h/file", false},
               {"x.ht", false},
               {"x.SHTM", true}};
  for (const Case& c : cases) EXPECT_EQ(IsHtmlByName(c.name), c.html) << c.name;
}

TEST(GrabLoop, FailureTextNamesTheFirstReference) {
  Node top;
  top.host = "h";
  top.path = "/";
  EXPECT_EQ(FailureText(top), "! Fail: http://h/\n\tfirst reference: [Top]");
  Node child;
  child.host = "g";
  child.path = "/x.html";
  child.port = 8080;
  child.parent = &top;
  EXPECT_EQ(FailureText(child), "! Fail: http://g/x.html\n\tfirst reference: http://h/");
}

// The rewritten page of a document cannot be stored: the run reports it and
// forgets the document's date, so that the next run fetches it again.
TEST(GrabLoop, ScanWriteErrorForgetsTheDate) {
  testkit::TempDir dir;
  std::ostringstream out, err;
  RunContext ctx{out, err};
  ctx.settings.LOCALPATH = dir.path();
  ctx.settings.DEFAULTNAME = "index.html";
  ctx.settings.METAFILE = dir / "Meta.Dat";
  ctx.settings.IRO = true;
  ctx.settings.SITELIST = {"h"};
  ctx.settings.EXTENSIONS = {"HTML"};
  ASSERT_TRUE(QueueURL(ctx.urls, "h", "/x.html", 80, out));
  // Every write to the stored file fails.
  ASSERT_EQ(mkdir((dir / "h").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/full", (dir / "h/x.html").c_str()), 0);
  const std::string page = "<a href=y.html>";
  ctx.fetch = [&page](RunContext& c, std::string_view, std::string_view, int, bool) {
    c.urls.currentMeta->lastModified = 784111777;
    c.urls.current->lastModified = 784111777;
    c.bodyCopy.bytes = page;
    c.bodyCopy.complete = true;
    return FETCH_OK;
  };
  RunGrabLoop(ctx);
  EXPECT_NE(err.str().find("\n! Couldn't write to file '" + dir.path() + "/h/x.html'"), std::string::npos);
  EXPECT_EQ(ctx.urls.meta.Find("http://h/x.html")->lastModified, 0);
  EXPECT_EQ(ctx.urls.queue[0].lastModified, 0);
}

}  // namespace
}  // namespace trawler
