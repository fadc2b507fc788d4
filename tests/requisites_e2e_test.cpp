// The requisites of a MODERN copy against nginx: a stylesheet resolves
// against its own URL whatever page was scanned before it, and the kind
// switches hold for requisites by their tag and by their Content-Type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

const std::string kNotFetched = "<!DOCTYPE html>\n<!-- not fetched -->";

struct Site {
  TempDir root;

  void Put(const std::string& name, const std::string& content) {
    fs::create_directories(fs::path(root / name).parent_path());
    WriteFile(root / name, content);
  }
};

// The start page links b.html, whose <base> names another folder, and then a
// stylesheet: b.html is the last page scanned before the stylesheet is read.
// Beside them, requisites of every kind the switches name.
void PutSite(Site& site) {
  site.Put("index.html",
           "<html><head><link rel=icon href=fav.ico><link rel=\"apple-touch-icon\" href=touch.png>"
           "<link rel=preload href=clip.mp4><link rel=preload href=tune.ogg><link rel=preload href=doc.pdf>"
           "</head><body><a href=b.html>b</a><link rel=stylesheet href=css/site.css><img src=i.png></body></html>\n");
  site.Put("b.html", "<html><head><base href=\"/other/\"></head><body><a href=x.html>x</a></body></html>\n");
  site.Put("other/x.html", "<html><body>x</body></html>\n");
  site.Put("css/site.css",
           "@import \"print.css\";\n@font-face{font-family:f;src:url(fonts/f.woff2)}\n"
           "body{background:url(img/bg.png)}\n");
  site.Put("css/print.css", "p{color:black}\n");
  site.Put("css/fonts/f.woff2", "wOF2 font");
  for (const char* name : {"fav.ico", "touch.png", "i.png", "css/img/bg.png", "clip.mp4", "tune.ogg", "doc.pdf"})
    site.Put(name, std::string("bytes of ") + name);
  chmod(site.root.path().c_str(), 0755);
}

// The Content-Types of the site, as a stock server sends them.
const std::string kTypes =
    "types { text/html html; text/css css; image/png png; image/x-icon ico; font/woff2 woff2; video/mp4 mp4; "
    "audio/ogg ogg; application/pdf pdf; }";

bool Asked(const std::string& accessLog, const std::string& path) {
  return accessLog.find("GET " + path + " HTTP/1.0") != std::string::npos;
}

TEST(Requisites, AStylesheetResolvesAgainstItselfAfterAPageWithABase) {
  Site site;
  PutSite(site);
  NginxServer nginx(site.root.path(), kTypes);
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir dir;
  const ProcessResult r = RunTrawler({.dir = dir.path(),
                                      .config = "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(nginx.port()) +
                                                "/index.html\nMAXDEEP 2\nPAUSE 0\nIRO\nMODERN\nEXT HTML\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string log = nginx.AccessLog();
  EXPECT_TRUE(Asked(log, "/other/x.html")) << log;  // the base holds for its own page
  for (const char* path : {"/css/print.css", "/css/fonts/f.woff2", "/css/img/bg.png"}) {
    EXPECT_TRUE(Asked(log, path)) << path << "\n" << log;
    EXPECT_EQ(ReadFile(dir / ("out/127.0.0.1" + std::string(path))), ReadFile(site.root / path)) << path;
  }
  EXPECT_EQ(log.find("404 GET"), std::string::npos) << log;
  const std::string css = ReadFile(dir / "out/127.0.0.1/css/site.css");
  for (const char* link : {"\"/127.0.0.1/css/print.css\"", "(/127.0.0.1/css/fonts/f.woff2)"})
    EXPECT_NE(css.find(link), std::string::npos) << link << "\n" << css;
}

// NOIMG refuses icons as it refuses <img>: they are not even asked for. An
// image met only in a stylesheet is refused by its Content-Type, as are
// sounds, videos and other application content under their switches: asked,
// not stored, and the page's link leads to a page that says so.
TEST(Requisites, KindSwitchesHoldForRequisitesByTagAndByType) {
  Site site;
  PutSite(site);
  NginxServer nginx(site.root.path(), kTypes);
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
  TempDir dir;
  const ProcessResult r =
      RunTrawler({.dir = dir.path(),
                  .config = "LOCALPATH out\nURL " + base +
                            "/index.html\nMAXDEEP 2\nPAUSE 0\nIRO\nMODERN\nEXT HTML\nNOIMG\nNOSND\nNOVIDEO\nNOOTH\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string log = nginx.AccessLog();
  for (const char* path : {"/fav.ico", "/touch.png", "/i.png"}) {
    EXPECT_FALSE(Asked(log, path)) << path << "\n" << log;
    EXPECT_FALSE(fs::exists(dir / ("out/127.0.0.1" + std::string(path)))) << path;
  }
  for (const char* path : {"/css/img/bg.png", "/clip.mp4", "/tune.ogg", "/doc.pdf"}) {
    EXPECT_TRUE(Asked(log, path)) << path << "\n" << log;
    EXPECT_TRUE(ReadFile(dir / ("out/127.0.0.1" + std::string(path))).starts_with(kNotFetched)) << path;
  }
  const std::string page = ReadFile(dir / "out/127.0.0.1/index.html");
  EXPECT_NE(page.find("<link rel=icon href=fav.ico>"), std::string::npos) << page;
  EXPECT_TRUE(ReadFile(dir / "out/127.0.0.1/css/fonts/f.woff2").starts_with("wOF2"));
}

}  // namespace
}  // namespace trawler::testkit
