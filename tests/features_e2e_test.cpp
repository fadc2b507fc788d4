// robots.txt and the file-system probe, through the Trawler program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

// Grabs a small nginx site, or checks against a local path, and judges Trawler by its exit status,
// console text, stored files and the server's access log. The robots test runs twice against the
// same nginx, first obeying robots.txt and then with IRO, so the log adds up over both runs. The
// probe test pairs a check that has to stop at the file system with one that has to get past it.
TEST(Robots, DisallowedPathsAreNotFollowed) {
  TempDir site;
  fs::create_directories(site / "private");
  // Had the group for "other" been applied, its "Disallow: /" would have kept public.html out too.
  // The trailing "# no" has to be cut off as a comment, or the rule would not match
  // /private/x.html.
  WriteFile(site / "robots.txt", "# test\nUser-agent: other\nDisallow: /\n\nUser-agent: *\nDisallow: /private/ # no\n");
  WriteFile(site / "index.html", "<a href=private/x.html>x</a> <a href=public.html>p</a>");
  WriteFile(site / "public.html", "<a href=index.html>home</a>");
  WriteFile(site / "private/x.html", "secret");
  // Lets an nginx worker that runs under another account enter the site directory.
  chmod(site.path().c_str(), 0755);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string config =
      "URL http://127.0.0.1:" + std::to_string(nginx.port()) + "/index.html\nMAXDEEP 3\nPAUSE 0\nEXT HTML\n";

  TempDir dir;
  ProcessResult r = RunTrawler({.dir = dir.path(), .config = config});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(CountOccurrences(r.out, "Trying get /robots.txt from 127.0.0.1\n"), 1u) << r.out;
  EXPECT_TRUE(fs::exists(dir / "grabbed/127.0.0.1/public.html"));
  EXPECT_FALSE(fs::exists(dir / "grabbed/127.0.0.1/private/x.html"));
  // The refused link points at the server; robots.txt itself is not stored.
  EXPECT_NE(ReadFile(dir / "grabbed/127.0.0.1/index.html")
                .find("<a href=http://127.0.0.1:" + std::to_string(nginx.port()) + "/private/x.html>"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "grabbed/127.0.0.1/robots.txt"));
  EXPECT_EQ(CountOccurrences(nginx.AccessLog(), "GET /robots.txt"), 1u);

  // A fresh directory, so x.html found here can only come from the second run.
  TempDir ignoring;
  ProcessResult all = RunTrawler({.dir = ignoring.path(), .config = config + "IRO\n"});
  ASSERT_EQ(all.exitStatus, 0);
  EXPECT_TRUE(fs::exists(ignoring / "grabbed/127.0.0.1/private/x.html"));
  // The log still holds the first run's request, so a count that stays at 1 means the IRO run did
  // not ask for robots.txt.
  EXPECT_EQ(CountOccurrences(nginx.AccessLog(), "GET /robots.txt"), 1u);
}

TEST(Probe, UnwritableLocalPathEndsACheck) {
  TempDir dir;
  // Nothing can be created in /proc, not even by root.
  ProcessResult r = RunTrawler({.dir = dir.path(),
                                .config = "URL http://127.0.0.1:9/\nLOCALPATH /proc/trawler-probe/grab\n",
                                .args = {"t.trw", "-i", "-c"}});
  EXPECT_EQ(r.exitStatus, 99);
  EXPECT_NE(r.out.find("Drive is read only??\n\n"), std::string::npos) << r.out;
  // No connection attempt may show up: the probe has to end the run before the network is used.
  EXPECT_EQ(r.out.find("Connect:"), std::string::npos);

  ProcessResult ok = RunTrawler(
      {.dir = dir.path(), .config = "URL http://127.0.0.1:9/\nMAXTRIES 0\nEXT HTM\n", .args = {"t.trw", "-i", "-c"}});
  EXPECT_EQ(ok.exitStatus, 0) << ok.out;
  EXPECT_EQ(ok.out.find("FAT"), std::string::npos);
}

}  // namespace
}  // namespace trawler::testkit
