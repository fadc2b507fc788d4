// Copies made with MODERN and CLIENT, opened from disk in a real browser, look
// exactly like the pages served: each page is rendered from nginx and from the
// copy, and the two screenshots must not differ in a single pixel. While the
// copy is rendered the server is gone and its port only counts connections, so
// a copy that still reaches for anything on the server fails too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/browser.h"
#include "tests/connection_counter.h"
#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

const std::string kPythonDocs = "/usr/share/doc/python3.11/html";
const std::string kGitDocs = "/usr/share/doc/git-doc";
const std::string kFixture = std::string(TRAWLER_SOURCE_DIR) + "/tests/fixtures/modern-site";

// The content types a browser needs to use each file: it draws no SVG image
// and runs no module served as application/octet-stream.
const std::string kTypes =
    "    types { text/html html htm; text/css css; application/javascript js; image/png png; image/gif gif; "
    "image/jpeg jpg; image/svg+xml svg; font/ttf ttf; font/woff2 woff2; application/json json; text/plain txt; }\n";

// Where the screenshots of a page that differs are kept after the test.
std::string KeptShotsDir() {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/trawler-render-differences";
}

// A tree served by nginx and its copy grabbed with MODERN and CLIENT.
class SiteAndCopy {
 public:
  explicit SiteAndCopy(const std::string& docroot) : nginx_(std::make_unique<NginxServer>(docroot, kTypes)) {
    port_ = nginx_->port();
  }

  bool serving() const { return nginx_ && nginx_->ok(); }
  std::string why() const { return nginx_->why(); }
  std::string AccessLog() const { return nginx_ ? nginx_->AccessLog() : accessLog_; }
  std::string CopyRoot() const { return dir_ / "out/127.0.0.1"; }

  ProcessResult Grab(const std::string& start, int maxDeep) {
    WriteFile(dir_ / "t.trw", "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(port_) + "/" + start +
                                  "\nMODERN\nCLIENT\nMAXDEEP " + std::to_string(maxDeep) + "\nPAUSE 0\nIRO\n");
    return RunTrawler({.dir = dir_.path(), .timeoutSeconds = 300});
  }

  // Renders every page from the server, stops it, and renders the same pages
  // of the copy from disk with a counter on the server's port: expects the
  // same pixels, and no connection at all.
  void ExpectSameRendering(const std::vector<std::string>& pages) {
    fs::create_directories(dir_ / "shots");
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string error =
          RenderPage("http://127.0.0.1:" + std::to_string(port_) + "/" + pages[i], Shot("site", i));
      ASSERT_EQ(error, "") << pages[i];
    }
    accessLog_ = nginx_->AccessLog();
    nginx_.reset();

    ConnectionCounter counter(port_);
    ASSERT_TRUE(counter.ok()) << "port " << port_ << " could not be taken again";
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string error = RenderPage("file://" + CopyRoot() + "/" + pages[i], Shot("copy", i));
      ASSERT_EQ(error, "") << pages[i];
      const long differing = DifferingPixels(Shot("site", i), Shot("copy", i), Shot("diff", i));
      if (differing != 0) KeepShots(pages[i], i);
      EXPECT_EQ(differing, 0) << pages[i] << ": screenshots kept in " << KeptShotsDir();
    }
    EXPECT_EQ(counter.connections(), 0) << "the copy's pages asked the server for something";
  }

  // Renders `page` of the copy as it is now and counts the pixels that
  // differ from the server's rendering of pages[index].
  long DifferenceFromSite(const std::string& page, size_t index) {
    const std::string shot = dir_ / "shots/again.png";
    if (!RenderPage("file://" + CopyRoot() + "/" + page, shot).empty()) return -1;
    return DifferingPixels(Shot("site", index), shot, dir_ / "shots/again-diff.png");
  }

 private:
  std::string Shot(const std::string& kind, size_t index) const {
    return dir_ / ("shots/" + kind + "-" + std::to_string(index) + ".png");
  }

  void KeepShots(const std::string& page, size_t index) const {
    std::string name = page;
    for (char& c : name)
      if (c == '/') c = '_';
    fs::create_directories(KeptShotsDir());
    for (const char* kind : {"site", "copy", "diff"}) {
      std::error_code ignored;
      fs::copy_file(Shot(kind, index), KeptShotsDir() + "/" + name + "-" + kind + ".png",
                    fs::copy_options::overwrite_existing, ignored);
    }
  }

  TempDir dir_;
  std::unique_ptr<NginxServer> nginx_;
  int port_ = 0;
  std::string accessLog_;
};

struct RenderedCopy : ::testing::Test {
  void SetUp() override {
    const std::string missing = BrowserMissing();
    // CI installs the browser (scripts/test.sh): there a skip would hide that these tests never ran.
    if (!missing.empty() && std::getenv("CI")) FAIL() << missing;
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

// The fixture site with its images drawn and its web font put in place.
struct ModernSite {
  TempDir root;
  std::string why;  // what could not be made

  ModernSite() {
    fs::copy(kFixture, root.path(), fs::copy_options::recursive);
    fs::create_directories(root / "img");
    fs::create_directories(root / "fonts");
    // Each image has a colour of its own, so that a wrong or missing one shows.
    const struct {
      const char* name;
      const char* size;
      const char* fill;
    } images[] = {{"img/dot.png", "16x16", "xc:#d22"},
                  {"img/tile.png", "12x12", "gradient:#9cf-#fff"},
                  {"img/stripe.png", "24x8", "gradient:#fc9-#eef"},
                  {"img/small.png", "100x30", "xc:#3a3"},
                  {"img/sea view.png", "400x60", "gradient:#036-#6cf"},
                  {"img/100%.png", "120x40", "xc:#f90"},
                  {"img/caf\xC3\xA9.png", "50x50", "xc:#0aa"},
                  {"img/wide.png", "300x50", "xc:#639"},
                  {"img/button.png", "80x24", "xc:#333"},
                  {"assets/logo.png", "64x64", "xc:#a33"}};
    for (const auto& image : images) {
      const ProcessResult r = RunProcess("/usr/bin/convert", {"-size", image.size, image.fill, root / image.name}, {});
      if (r.exitStatus != 0) why = std::string("convert could not draw ") + image.name + ": " + r.err;
    }
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
    std::error_code error;
    fs::copy_file(font, root / "fonts/mono.ttf", error);
    if (error) why = font + " missing (scripts/test.sh installs fonts-dejavu-core)";
    fs::permissions(root.path(), fs::perms(0755));
  }
};

TEST_F(RenderedCopy, ModernMarkup) {
  ModernSite fixture;
  if (!fixture.why.empty()) GTEST_SKIP() << fixture.why;
  SiteAndCopy site(fixture.root.path());
  if (!site.serving()) GTEST_SKIP() << site.why();
  const ProcessResult grab = site.Grab("index.html", 2);
  ASSERT_EQ(grab.exitStatus, 0) << grab.out << grab.err;
  // The refresh page is screenshot where its refresh leads, in both.
  site.ExpectSameRendering({"index.html", "based/page.html", "refresh.html"});
  // The server had every file that the grab and the browser asked for, so
  // the renderings compared are of the whole site, not of its gaps; and the
  // browser (HTTP/1.1, where Trawler asks HTTP/1.0) took the paths under test.
  const std::string log = site.AccessLog();
  EXPECT_EQ(CountOccurrences(log, "404 "), CountOccurrences(log, "404 GET /favicon.ico ")) << log;
  for (const char* request : {"/landing.html?from=refresh", "/fonts/mono.ttf?v=7", "/img/sea%20view.png",
                              "/img/wide.png", "/assets/logo.png", "/js/app.js?v=1"})
    EXPECT_NE(log.find(std::string("200 GET ") + request + " HTTP/1.1"), std::string::npos) << request << "\n" << log;
  // The comparison sees a requisite missing from the copy: here the font of
  // the innermost stylesheet.
  ASSERT_TRUE(fs::remove(site.CopyRoot() + "/fonts/mono.ttf"));
  EXPECT_GT(site.DifferenceFromSite("index.html", 0), 0);
}

// Single-quoted values of the oldest tags, a character reference of a
// non-ASCII character in an image's name, and an image's fragment (a view of
// an SVG sprite): the copy asks for and links what the browser would.
TEST_F(RenderedCopy, QuotesReferencesAndFragments) {
  ModernSite fixture;
  if (!fixture.why.empty()) GTEST_SKIP() << fixture.why;
  const struct {
    const char* page;
    const char* linked;  // what the copy must link
  } cases[] = {
      {"quoted.html", "src='img/small.png'"},
      {"entity.html", "img/caf%25C3%25A9.png"},
      {"fragment.html", "svg/sprite.svg#blue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    SiteAndCopy site(fixture.root.path());
    if (!site.serving()) GTEST_SKIP() << site.why();
    const ProcessResult grab = site.Grab(c.page, 0);
    ASSERT_EQ(grab.exitStatus, 0) << grab.out << grab.err;
    EXPECT_NE(ReadFile(site.CopyRoot() + "/" + c.page).find(c.linked), std::string::npos);
    site.ExpectSameRendering({c.page});
  }
}

TEST_F(RenderedCopy, PythonDocumentation) {
  if (!fs::exists(kPythonDocs + "/index.html"))
    GTEST_SKIP() << kPythonDocs << " missing (scripts/test.sh installs python3.11-doc)";
  SiteAndCopy site(kPythonDocs);
  if (!site.serving()) GTEST_SKIP() << site.why();
  const ProcessResult grab = site.Grab("index.html", 2);
  ASSERT_EQ(grab.exitStatus, 0) << grab.out << grab.err;
  // The start page, a long page of highlighted code, a reference page two
  // links down, and the glossary. (The module index is left out: its
  // collapse buttons get an image whose name only a script makes.)
  site.ExpectSameRendering({"index.html", "whatsnew/3.11.html", "library/os.html", "glossary.html"});
  // The pages compared were styled: the browser fetched the theme (whose URL has a query) from the server.
  EXPECT_NE(site.AccessLog().find("200 GET /_static/pydoctheme.css?2022.1 HTTP/1.1"), std::string::npos);
}

TEST_F(RenderedCopy, GitDocumentation) {
  if (!fs::exists(kGitDocs + "/git.html")) GTEST_SKIP() << kGitDocs << " missing (scripts/test.sh installs git-doc)";
  SiteAndCopy site(kGitDocs);
  if (!site.serving()) GTEST_SKIP() << site.why();
  const ProcessResult grab = site.Grab("git.html", 1);
  ASSERT_EQ(grab.exitStatus, 0) << grab.out << grab.err;
  site.ExpectSameRendering({"git.html", "gittutorial.html", "gitglossary.html"});
}

}  // namespace
}  // namespace trawler::testkit
