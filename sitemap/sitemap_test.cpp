/*
 * Runs the site map against real files in a temporary directory and compares the bytes on disk
 * with pages spelled out here. A test opens a map, feeds it documents and references, closes it or
 * lets it die, and then reads the file back through the fixture. Pending text stays in memory
 * until a flush, so the file is read only after the map has let go of it. Further tests cover maps
 * that are disabled, closed or impossible to create, where the calls must have no effect.
 */
#include "sitemap/sitemap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/kinds.h"
#include "tests/process.h"

namespace trawler {
namespace {

// Written with CR LF, unlike the "\n" in the code under test, so that the line end conversion is
// checked as well.
const std::string kHead =
    "<HTML>\r\n<TITLE>Trawler/2 generated site(s)-MAP</TITLE>\r\n<BODY><CENTER><H1>\r\n"
    "Trawler/2 version 1.5 generated site(s)-MAP</H1></CENTER><HR>\r\n<UL>";
const std::string kFoot =
    "</UL><HR>\r\n<FONT SIZE=-2>Trawler/2 version 1.5\r\n Made by Trawler, the command-line grabber."
    "</FONT></BODY></HTML>";

class SiteMapTest : public ::testing::Test {
 protected:
  std::string ReadMap() const {
    // Binary mode keeps CR LF as it is on platforms that would otherwise translate it.
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The order of these three matters: members are initialized as declared, and each path is built
  // from the one before.
  testkit::TempDir tempDir_;
  const std::string dir_ = tempDir_.path();
  const std::string file_ = dir_ + "/trwmap.htm";
};

TEST_F(SiteMapTest, StartPageAndLaterDocumentGiveTheExactPage) {
  // The scheme is left out here and in the other tests, so the "http" in the expected links comes
  // from the default in MappedUrl.
  const MappedUrl parent{.host = "h", .path = "/a.html"};
  {
    SiteMap map;
    map.Open(true, file_);
    ASSERT_TRUE(map.open());
    map.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
    map.MapReference(TAG_LINK, {.host = "h", .path = "/b.html"});
    map.MapReference(TAG_IMAGE, {.host = "h", .path = "/i.gif"});
    // With firstInQueue false, "</OL>" comes right before this entry's " <LI>", on the same line.
    map.MapDocument({.host = "h", .path = "/b.html"}, &parent, false);
    map.Close();
    EXPECT_FALSE(map.open());
  }
  const std::string expected =
      kHead +
      " <LI><A Href=\"http://h/a.html\">&lt;Get it&gt;</A> <A NAME=\"h/a.html\"><B>http://h/a.html</B></A>\r\n"
      "<OL>\r\n"
      "  <LI> Link: <A href=\"#h/b.html\">http://h/b.html</A>\r\n"
      "  <LI> Image: <A href=\"#h/i.gif\">http://h/i.gif</A>\r\n"
      "</OL> <LI><A Href=\"http://h/b.html\">&lt;Get it&gt;</A> <A NAME=\"h/b.html\"><B>http://h/b.html</B></A>\r\n"
      "  <br> First found by <A href=\"#h/a.html\">http://h/a.html</A>\r\n"
      "<OL>\r\n" +
      kFoot;
  EXPECT_EQ(ReadMap(), expected);
}

TEST_F(SiteMapTest, KindLabels) {
  struct Case {
    int kind;
    std::string label;
  };
  const std::vector<Case> cases = {
      {TAG_LINK, "Link"},       {TAG_IMAGE, "Image"}, {TAG_SOUND, "Sound"},     {TAG_APPLET, "Applet"},
      {TAG_BACKGROUND, "Link"}, {TAG_NONE, "Link"},   {TAG_APPLET_END, "Link"}, {TAG_ANCHOR_END, "Link"},
  };
  SiteMap map;
  map.Open(true, file_);
  map.MapDocument({.host = "h", .path = "/"}, nullptr, true);
  for (const auto& c : cases) map.MapReference(c.kind, {.host = "h", .path = "/x"});
  map.Close();

  std::string body = ReadMap();
  for (const auto& c : cases) {
    const std::string line = "  <LI> " + c.label + ": <A href=\"#h/x\">http://h/x</A>\r\n";
    const size_t at = body.find(line);
    ASSERT_NE(at, std::string::npos) << "kind " << c.kind;
    // Five of the eight kinds give the very same Link line. Without the erase, one such line would
    // satisfy all five searches; with it, the page must hold five.
    body.erase(at, line.size());  // each case takes a line of its own
  }
}

TEST_F(SiteMapTest, ClosedOrNeverOpenedMapWritesNothing) {
  SiteMap never;
  never.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
  never.MapReference(TAG_LINK, {.host = "h", .path = "/b.html"});
  never.Close();
  EXPECT_FALSE(never.open());

  SiteMap map;
  map.Open(true, file_);
  // The calls after this must leave no trace, and the second Close must not add a second foot.
  map.Close();
  map.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
  map.MapReference(TAG_LINK, {.host = "h", .path = "/b.html"});
  map.Close();
  EXPECT_EQ(ReadMap(), kHead + kFoot);
}

TEST_F(SiteMapTest, DisabledMapCreatesNoFileAndLeavesAnExistingOneAlone) {
  {
    SiteMap map;
    map.Open(false, file_);
    EXPECT_FALSE(map.open());
    map.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
    map.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(file_));

  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the map is opened.
  std::ofstream(file_, std::ios::binary) << "earlier map";
  {
    SiteMap map;
    map.Open(false, file_);
    map.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
    map.Close();
  }
  EXPECT_EQ(ReadMap(), "earlier map");
}

TEST_F(SiteMapTest, EnabledMapReplacesAnEarlierFile) {
  // Far longer than the new page: if the file were overwritten without being cut to zero length, a
  // tail of x would remain.
  std::ofstream(file_, std::ios::binary) << std::string(100000, 'x');
  SiteMap map;
  map.Open(true, file_);
  map.Close();
  EXPECT_EQ(ReadMap(), kHead + kFoot);
}

TEST_F(SiteMapTest, UncreatableFileGivesNoMapAndNoCrash) {
  SiteMap map;
  map.Open(true, dir_ + "/missing/trwmap.htm");
  EXPECT_FALSE(map.open());
  map.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
  map.Close();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));
}

TEST_F(SiteMapTest, MarkupInHostsAndPathsIsEscapedAlike) {
  // Unescaped, the quote would end the href attribute and the rest would become live markup.
  const MappedUrl parent{.host = "h", .path = "/\"><script>alert(1)</script>"};
  SiteMap map;
  map.Open(true, file_);
  // A parent together with firstInQueue: the two are independent, so the "First found by" line
  // appears even without a leading "</OL>".
  map.MapDocument({.host = "h", .path = "/x?a=1&b=<2>"}, &parent, true);
  map.MapReference(TAG_LINK, {.host = "e<vil>", .path = "/\"onmouseover=\"x"});
  map.Close();

  const std::string body = ReadMap();
  // Only the raw forms are forbidden. The escaped "&lt;script" is expected further down, both in
  // the link target and in the visible text.
  EXPECT_EQ(body.find("<script"), std::string::npos);
  EXPECT_EQ(body.find("\"onmouseover"), std::string::npos);
  EXPECT_NE(body.find("<A NAME=\"h/x?a=1&amp;b=&lt;2&gt;\"><B>http://h/x?a=1&amp;b=&lt;2&gt;</B></A>\r\n"),
            std::string::npos);
  EXPECT_NE(body.find("<A href=\"#h/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"
                      "http://h/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</A>\r\n"),
            std::string::npos);
  EXPECT_NE(body.find("  <LI> Link: <A href=\"#e&lt;vil&gt;/&quot;onmouseover=&quot;x\">"
                      "http://e&lt;vil&gt;/&quot;onmouseover=&quot;x</A>\r\n"),
            std::string::npos);
}

TEST_F(SiteMapTest, LargeMapIsWrittenWhole) {
  // Several flushes of the in-memory buffer, then the rest at Close.
  SiteMap map;
  map.Open(true, file_);
  map.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
  std::string expected = kHead +
                         " <LI><A Href=\"http://h/a.html\">&lt;Get it&gt;</A> <A NAME=\"h/a.html\">"
                         "<B>http://h/a.html</B></A>\r\n<OL>\r\n";
  for (int i = 0; i < 5000; ++i) {
    // MappedUrl only views this string, which is enough because MapReference copies the text into
    // its buffer before it returns.
    const std::string path = "/page" + std::to_string(i) + ".html";
    map.MapReference(TAG_LINK, {.host = "h", .path = path});
    expected += "  <LI> Link: <A href=\"#h" + path + "\">http://h" + path + "</A>\r\n";
  }
  map.Close();
  expected += kFoot;
  // Guards the test itself: the page has to be big enough for several flushes. The 4000 lines with
  // four-digit numbers take 68 bytes each, 272000 together, well above the 196608 asked for.
  ASSERT_GT(expected.size(), 3 * 64 * 1024u);
  EXPECT_EQ(ReadMap(), expected);
}

TEST_F(SiteMapTest, DestructorKeepsWhatWasMappedWithoutTheFoot) {
  {
    SiteMap map;
    map.Open(true, file_);
    // No Close on purpose: the end of the scope has to write the entry that is still in memory.
    map.MapDocument({.host = "h", .path = "/a.html"}, nullptr, true);
  }
  const std::string body = ReadMap();
  EXPECT_TRUE(body.starts_with(kHead + " <LI><A Href=\"http://h/a.html\">"));
  // The page breaks off inside the entry's open list, which shows that the destructor added no
  // foot.
  EXPECT_TRUE(body.ends_with("<OL>\r\n"));
}

}  // namespace
}  // namespace trawler
