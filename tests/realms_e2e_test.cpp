// Basic authentication against real peers: nginx with two protected realms,
// and tinyproxy asking for proxy credentials.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/tinyproxy.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

// A site with two protected areas: /members/ (realm "Members", alice:pw1)
// and /staff/ (realm "Staff Area", bob:pw2).
struct ProtectedSite {
  TempDir root;
  std::unique_ptr<NginxServer> nginx;

  ProtectedSite() {
    fs::create_directories(root / "members");
    fs::create_directories(root / "staff");
    WriteFile(root / "members/a.txt", "members a");
    WriteFile(root / "members/c.txt", "members c");
    WriteFile(root / "staff/b.txt", "staff b");
    WriteFile(root / "open.txt", "open");
    WriteFile(root / "members.pw", "alice:{PLAIN}pw1\n");
    WriteFile(root / "staff.pw", "bob:{PLAIN}pw2\n");
    chmod(root.path().c_str(), 0755);
    nginx = std::make_unique<NginxServer>(
        root.path(), "    location /members/ { auth_basic \"Members\"; auth_basic_user_file " + (root / "members.pw") +
                         "; }\n    location /staff/ { auth_basic \"Staff Area\"; auth_basic_user_file " +
                         (root / "staff.pw") + "; }\n");
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(nginx->port()) + path; }
};

// Base64 of "alice:pw1" and "bob:pw2".
const std::string kAlice = "YWxpY2U6cHcx";
const std::string kBob = "Ym9iOnB3Mg==";
const std::string kMallory = "bWFsbG9yeTp4";  // mallory:x, known to no realm

TEST(Realms, CredentialsFollowTheRealmThatAsks) {
  ProtectedSite site;
  if (!site.nginx->ok()) GTEST_SKIP() << site.nginx->why();
  TempDir dir;
  ProcessResult r = RunTrawler({.dir = dir.path(),
                                .config = "URL " + site.Url("/members/a.txt") + " " + site.Url("/staff/b.txt") + " " +
                                          site.Url("/members/c.txt") + " " + site.Url("/open.txt") +
                                          "\nPAUSE 0\nIRO\nEXT TXT\nREALM 127.0.0.1 \"Members\" " + kAlice +
                                          "\nREALM 127.0.0.1 \"Staff Area\" " + kBob + "\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* file : {"members/a.txt", "staff/b.txt", "members/c.txt", "open.txt"})
    EXPECT_TRUE(fs::exists(dir / ("grabbed/127.0.0.1/" + std::string(file)))) << file;
  // The first entry's credentials go out from the first request; each 401 selects the other entry.
  std::string log = site.nginx->AccessLog();
  EXPECT_EQ(CountOccurrences(log, "401 GET"), 2u) << log;
  EXPECT_EQ(CountOccurrences(log, "200 GET"), 4u) << log;
  EXPECT_EQ(r.out.find(kAlice), std::string::npos);
  EXPECT_EQ(r.out.find(kBob), std::string::npos);
}

TEST(Realms, WrongPasswordAndUnknownRealm) {
  ProtectedSite site;
  if (!site.nginx->ok()) GTEST_SKIP() << site.nginx->why();
  TempDir dir;
  ProcessResult r = RunTrawler({.dir = dir.path(),
                                .config = "URL " + site.Url("/members/a.txt") + " " + site.Url("/staff/b.txt") +
                                          "\nPAUSE 0\nIRO\nEXT TXT\nREALM 127.0.0.1 \"Members\" " + kMallory + "\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(CountOccurrences(r.out, "! Authorization failed\n"), 2u) << r.out;
  EXPECT_EQ(r.err, "! Not defined realm: \"Staff Area\"\n");
  std::string errors = ReadFile(dir / "Trawler.LoG");
  EXPECT_NE(errors.find("Try insert into your config file: REALM 127.0.0.1 \"Staff Area\" \n"), std::string::npos)
      << errors;
  EXPECT_EQ(errors.find(kMallory), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "grabbed/127.0.0.1/members/a.txt"));
}

TEST(Realms, ProxyWithCredentials) {
  ProtectedSite site;
  if (!site.nginx->ok()) GTEST_SKIP() << site.nginx->why();
  TinyProxy proxy("carol", "pw3");
  if (!proxy.ok()) GTEST_SKIP() << proxy.why();
  const std::string common = "URL " + site.Url("/open.txt") + " " + site.Url("/members/a.txt") +
                             "\nPAUSE 0\nEXT TXT\nPROXY 127.0.0.1\nPPORT " + std::to_string(proxy.port()) +
                             "\nREALM 127.0.0.1 \"Members\" " + kAlice + "\n";

  TempDir refused;
  ProcessResult denied =
      RunTrawler({.dir = refused.path(), .config = common});  // no proxy credentials: 407, the documents fail
  ASSERT_EQ(denied.exitStatus, 0) << denied.out;
  EXPECT_EQ(CountOccurrences(denied.out, "Resp: 407 "), 2u) << denied.out;
  EXPECT_FALSE(fs::exists(refused / "grabbed/127.0.0.1/open.txt"));

  TempDir dir;
  ProcessResult r = RunTrawler({.dir = dir.path(), .config = common + "PROXYAUTH Y2Fyb2w6cHcz\n"});  // carol:pw3
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "grabbed/127.0.0.1/open.txt"), "open");
  EXPECT_EQ(ReadFile(dir / "grabbed/127.0.0.1/members/a.txt"), "members a");
  // Documents went through the proxy as absolute URLs; robots.txt went to the host directly.
  std::string proxied = proxy.Log();
  EXPECT_NE(proxied.find("GET " + site.Url("/members/a.txt") + " HTTP/1.0"), std::string::npos) << proxied;
  EXPECT_EQ(proxied.find("robots.txt"), std::string::npos) << proxied;
  EXPECT_NE(r.out.find("Trying get /robots.txt from 127.0.0.1\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace trawler::testkit
