// The example configurations of examples/, run against the demo site served by nginx.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/test_certificates.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(TRAWLER_SOURCE_DIR) + "/examples";

// A copy of the demo site, so a test can change it between runs.
struct SiteCopy {
  TempDir root;
  SiteCopy() {
    fs::copy(kExamples + "/demo-site", root.path(), fs::copy_options::recursive);
    fs::permissions(root.path(), fs::perms(0755));
  }
};

// Every file of the demo site, as the copy must hold it.
const char* const kDemoFiles[] = {"index.html",       "about.html",       "tides.txt",
                                  "guide/index.html", "guide/piers.html", "guide/lighthouse.html",
                                  "img/boat.gif",     "img/sea.gif"};

// Runs an example with the definitions it needs put before it.
ProcessResult RunExample(const TempDir& dir, const std::string& example, const std::string& definitions,
                         const std::vector<std::string>& switches = {}) {
  TrawlerRun run{.dir = dir.path(),
                 .config = definitions + ReadFile(kExamples + "/" + example),
                 .configFile = example,
                 .args = {example, "-i"}};
  run.args.insert(run.args.end(), switches.begin(), switches.end());
  return RunTrawler(run);
}

struct Examples : ::testing::Test {
  SiteCopy site;
  NginxServer nginx{site.root.path()};
  TempDir dir;

  ProcessResult Run(const std::string& example, const std::vector<std::string>& switches = {}) {
    return RunExample(dir, example, "#define SITE http://127.0.0.1:" + std::to_string(nginx.port()) + "\n", switches);
  }
};

TEST_F(Examples, DemoMirrorsTheWholeSite) {
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  ProcessResult r = Run("demo.trw");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  for (const char* file : kDemoFiles)
    EXPECT_TRUE(fs::exists(dir / ("demo-copy/127.0.0.1/" + std::string(file)))) << file;
  EXPECT_NE(ReadFile(dir / "demo-copy/127.0.0.1/guide/index.html").find("href=\"../about.html\""), std::string::npos);
}

TEST_F(Examples, MirrorThenCheck) {
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  ProcessResult mirror = Run("mirror.trw");
  ASSERT_EQ(mirror.exitStatus, 0) << mirror.out << mirror.err;
  EXPECT_NE(ReadFile(dir / "mirror/127.0.0.1/index.html").find("href=\"/127.0.0.1/about.html\""), std::string::npos);
  EXPECT_NE(ReadFile(dir / "trwmap.htm").find("<B>http://127.0.0.1/guide/index.html</B>"), std::string::npos);
  std::string log = ReadFile(dir / "stored.log");
  EXPECT_NE(log.find("0\thttp://127.0.0.1:" + std::to_string(nginx.port()) +
                     "/index.html -> mirror/127.0.0.1/index.html\r\n"),
            std::string::npos)
      << log;

  // One file changes on the server (a later date); the check lists that one only.
  WriteFile(site.root / "tides.txt", "High water 07:01\n");
  fs::last_write_time(site.root / "tides.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  ProcessResult check = Run("check.trw", {"-c"});
  ASSERT_EQ(check.exitStatus, 0) << check.out << check.err;
  EXPECT_EQ(ReadFile(dir / "trawl.chg"), "http://127.0.0.1:" + std::to_string(nginx.port()) + "/tides.txt\r\n");
  EXPECT_EQ(ReadFile(dir / "mirror/127.0.0.1/tides.txt"), ReadFile(kExamples + "/demo-site/tides.txt"));
}

TEST_F(Examples, ActionsRunPerKind) {
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  ProcessResult r = Run("actions.trw");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  std::string images = ReadFile(dir / "images.txt");
  EXPECT_NE(images.find("image http://127.0.0.1:" + std::to_string(nginx.port()) + "/img/boat.gif ("),
            std::string::npos)
      << images;
  EXPECT_EQ(ReadFile(dir / "text-sizes.txt"), "53\n");  // tides.txt
}

TEST_F(Examples, ShortNames) {
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  ProcessResult r = Run("fat.trw");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "short/INDEX.HTM"));
  EXPECT_TRUE(fs::exists(dir / "short/INDEX0.HTM"));  // guide/index.html
  EXPECT_NE(ReadFile(dir / "short/INDEX.HTM").find("href=\"ABOUT.HTM\""), std::string::npos);
}

// The page's stylesheet, the image it names, and the srcset candidate come
// with the page; every link of the copy is relative, so it opens from disk.
TEST_F(Examples, ModernCopyBringsWhatPagesNeed) {
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  ProcessResult r = Run("modern.trw");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  for (const char* file : kDemoFiles)
    EXPECT_TRUE(fs::exists(dir / ("modern-copy/127.0.0.1/" + std::string(file)))) << file;
  for (const char* file : {"css/harbour.css", "img/wave.gif", "img/boat-2x.gif"})
    EXPECT_TRUE(fs::exists(dir / ("modern-copy/127.0.0.1/" + std::string(file)))) << file << "\n" << r.out;
  const std::string index = ReadFile(dir / "modern-copy/127.0.0.1/index.html");
  for (const char* link : {"href=\"css/harbour.css\"", "srcset=\"img/boat-2x.gif 2x\"", "href=\"guide/index.html\""})
    EXPECT_NE(index.find(link), std::string::npos) << link << "\n" << index;
  EXPECT_NE(ReadFile(dir / "modern-copy/127.0.0.1/css/harbour.css").find("url(../img/wave.gif)"), std::string::npos);
}

// The fast mirror (kept connections, four in flight, compressed answers from
// an nginx that compresses) leaves exactly the copy of the plain modern one.
TEST(ExamplesFast, TheFastMirrorLeavesTheSameCopy) {
  SiteCopy site;
  NginxServer nginx(site.root.path(),
                    "gzip on; gzip_min_length 1; gzip_types text/css text/plain application/javascript;");
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir dir;
  const std::string definitions = "#define SITE http://127.0.0.1:" + std::to_string(nginx.port()) + "\n";
  ProcessResult r = RunExample(dir, "fast.trw", definitions);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string fastLog = nginx.AccessLog();
  r = RunExample(dir, "modern.trw", definitions);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::map<std::string, std::string> fast = FilesUnder(dir / "fast-copy");
  EXPECT_EQ(fast, FilesUnder(dir / "modern-copy"));
  EXPECT_TRUE(fast.contains("127.0.0.1/css/harbour.css"));
  EXPECT_EQ(fastLog.find("HTTP/1.0"), std::string::npos) << fastLog;
}

TEST(ExamplesOverTls, HttpsMirrorsTheWholeSite) {
  TestCertificates certificates;
  if (!certificates.ok()) GTEST_SKIP() << "the test certificates could not be made";
  SiteCopy site;
  NginxServer nginx(site.root.path(), "", &certificates.localhost());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir dir;
  const ProcessResult r = RunExample(dir, "https.trw",
                                     "#define SITE https://localhost:" + std::to_string(nginx.port()) +
                                         "\n#define CA " + certificates.caFile() + "\n");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  for (const char* file : kDemoFiles)
    EXPECT_TRUE(fs::exists(dir / ("https-copy/localhost/" + std::string(file)))) << file << r.out;
  EXPECT_NE(ReadFile(dir / "https-copy/localhost/guide/index.html").find("href=\"../about.html\""), std::string::npos);
}

// The demo site moved to https: the old http address redirects every request.
TEST(ExamplesOverTls, RedirectsFollowTheSiteToHttps) {
  TestCertificates certificates;
  if (!certificates.ok()) GTEST_SKIP() << "the test certificates could not be made";
  SiteCopy site;
  NginxServer secure(site.root.path(), "", &certificates.localhost());
  if (!secure.ok()) GTEST_SKIP() << secure.why();
  NginxServer moved(site.root.path(),
                    "    return 301 https://localhost:" + std::to_string(secure.port()) + "$request_uri;\n");
  if (!moved.ok()) GTEST_SKIP() << moved.why();
  TempDir dir;
  const ProcessResult r = RunExample(
      dir, "redirects.trw",
      "#define SITE http://localhost:" + std::to_string(moved.port()) + "\n#define CA " + certificates.caFile() + "\n");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Redirected (301) to https://localhost:" + std::to_string(secure.port()) + "/index.html\n"),
            std::string::npos)
      << r.out;
  for (const char* file : kDemoFiles)
    EXPECT_TRUE(fs::exists(dir / ("moved-copy/localhost/" + std::string(file)))) << file << r.out;
  EXPECT_NE(ReadFile(dir / "moved-copy/localhost/index.html").find("href=\"about.html\""), std::string::npos);
  EXPECT_EQ(moved.AccessLog(), "301 GET /index.html HTTP/1.0\n");
}

}  // namespace
}  // namespace trawler::testkit
