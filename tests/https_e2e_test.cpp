// Sites served over TLS by nginx with certificates made at test time: what
// is trusted is grabbed like any http site, what is not is refused with its
// reason and the run goes on; conditional requests and a proxy's CONNECT
// tunnel work over TLS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/test_certificates.h"
#include "tests/tinyproxy.h"
#include "tests/tls_server.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

// A small site: a page, a page it links relatively and absolutely, an image.
void MakeSite(const TempDir& root, int port) {
  const std::string self = "https://127.0.0.1:" + std::to_string(port);
  WriteFile(root / "index.html", "<html><body><a href=\"a.html\">A</a> <a href=\"" + self +
                                     "/b.html\">B</a> <img src=\"i.gif\"></body></html>\n");
  WriteFile(root / "a.html", "<html><body><a href=\"index.html\">home</a></body></html>\n");
  WriteFile(root / "b.html", "<html><body>b</body></html>\n");
  WriteFile(root / "i.gif", "GIF89a-bytes");
}

class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!certificates.ok()) GTEST_SKIP() << "the openssl tool could not make the test certificates";
  }

  // Runs Trawler on the site's index over https with `extra` configuration lines.
  ProcessResult Grab(int port, const std::string& extra, const std::string& host = "127.0.0.1") {
    const std::string config = "LOCALPATH out\nURL https://" + host + ":" + std::to_string(port) +
                               "/index.html\nMAXDEEP 3\nPAUSE 0\nIRO\nEXT HTML GIF\n" + extra;
    return RunTrawler({.dir = run.path(), .config = config});
  }

  TestCertificates certificates;
  TempDir site, run;
};

TEST_F(Https, ATrustedSiteIsGrabbedAndItsLinksRewritten) {
  NginxServer nginx(site.path(), "", &certificates.localhost());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  MakeSite(site, nginx.port());
  const ProcessResult r = Grab(nginx.port(), "CAFILE " + certificates.caFile() + "\n");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  for (const char* name : {"b.html", "i.gif"})
    EXPECT_EQ(ReadFile(run / ("out/127.0.0.1/" + std::string(name))), ReadFile(site / name)) << name << r.out;
  EXPECT_EQ(ReadFile(run / "out/127.0.0.1/a.html"),
            "<html><body><a href=\"/127.0.0.1/index.html\">home</a></body></html>\n");
  const std::string index = ReadFile(run / "out/127.0.0.1/index.html");
  EXPECT_NE(index.find("href=\"/127.0.0.1/b.html\""), std::string::npos) << index;
  EXPECT_NE(index.find("src=\"/127.0.0.1/i.gif\""), std::string::npos) << index;
  const std::string meta = ReadFile(run / "out/Meta.Dat");
  EXPECT_NE(meta.find("https://127.0.0.1:" + std::to_string(nginx.port()) + "/b.html\t"), std::string::npos) << meta;
  EXPECT_EQ(r.out.find("! TLS"), std::string::npos) << r.out;
  EXPECT_FALSE(FileExists(run / "Trawler.LoG"));

  // The second run asks the image with If-Modified-Since and keeps its copy.
  const ProcessResult again = Grab(nginx.port(), "CAFILE " + certificates.caFile() + "\n");
  ASSERT_EQ(again.exitStatus, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Not modified, skip."), std::string::npos) << again.out;
  EXPECT_NE(nginx.AccessLog().find("304 GET /i.gif"), std::string::npos) << nginx.AccessLog();
}

TEST_F(Https, ANameIsCheckedAgainstTheCertificate) {
  NginxServer nginx(site.path(), "", &certificates.localhost());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  MakeSite(site, nginx.port());
  const ProcessResult r = Grab(nginx.port(), "CAFILE " + certificates.caFile() + "\nEXT HTML\n", "localhost");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Connect: localhost"), std::string::npos) << r.out;
  EXPECT_FALSE(ReadFile(run / "out/localhost/index.html").empty()) << r.out;
}

TEST_F(Https, AnUntrustedServerIsRefusedWithItsReasonAndTheRunGoesOn) {
  struct Case {
    const char* label;
    const ServerIdentity& identity;
    const char* reason;
  } cases[] = {
      {"unknown CA", certificates.localhost(), "unknown issuer"},
      {"self-signed", certificates.selfSigned(), "unknown issuer"},
      {"another name", certificates.otherName(), "certificate name mismatch"},
      {"expired", certificates.expired(), "certificate expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NginxServer nginx(site.path(), "", &c.identity);
    if (!nginx.ok()) GTEST_SKIP() << nginx.why();
    MakeSite(site, nginx.port());
    TempDir fresh;
    const std::string trusted = std::string(c.label) == "unknown CA" ? "" : "CAFILE " + certificates.caFile() + "\n";
    const std::string config = "LOCALPATH out\nURL https://127.0.0.1:" + std::to_string(nginx.port()) +
                               "/index.html\nPAUSE 0\nIRO\nEXT HTML\n" + trusted;
    const ProcessResult r = RunTrawler({.dir = fresh.path(), .config = config});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("! TLS connection to 127.0.0.1 failed: " + std::string(c.reason) + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Grab complete"), std::string::npos) << r.out;
    EXPECT_FALSE(FileExists(fresh / "out/127.0.0.1/index.html"));
    EXPECT_NE(ReadFile(fresh / "Trawler.LoG").find("! Fail: https://127.0.0.1/index.html"), std::string::npos)
        << ReadFile(fresh / "Trawler.LoG");
  }
}

TEST_F(Https, AServerOfferingOnlyTls10IsRefused) {
  NginxServer nginx(site.path(), "    ssl_protocols TLSv1; ssl_ciphers DEFAULT@SECLEVEL=0;\n",
                    &certificates.localhost());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  MakeSite(site, nginx.port());
  const ProcessResult r = Grab(nginx.port(), "CAFILE " + certificates.caFile() + "\n");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("! TLS connection to 127.0.0.1 failed: protocol too old\n"), std::string::npos) << r.out;
  EXPECT_FALSE(FileExists(run / "out/127.0.0.1/index.html"));
}

TEST_F(Https, FailStatusTellsARefusedCertificateFromAnotherHandshakeFailure) {
  struct Case {
    const char* label;
    const ServerIdentity& identity;
    const char* directives;
    int status;
  } cases[] = {
      {"another name", certificates.otherName(), "", 5},
      {"only TLS 1.0", certificates.localhost(), "    ssl_protocols TLSv1; ssl_ciphers DEFAULT@SECLEVEL=0;\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    NginxServer nginx(site.path(), c.directives, &c.identity);
    if (!nginx.ok()) GTEST_SKIP() << nginx.why();
    MakeSite(site, nginx.port());
    const ProcessResult r = Grab(nginx.port(), "CAFILE " + certificates.caFile() + "\nFAILSTATUS\n");
    EXPECT_EQ(r.exitStatus, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find("! TLS connection to 127.0.0.1 failed: "), std::string::npos) << r.out;
  }
}

TEST_F(Https, InsecureAcceptsAnyCertificateAndSaysSoOnce) {
  NginxServer nginx(site.path(), "", &certificates.selfSigned());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  MakeSite(site, nginx.port());
  const ProcessResult r = Grab(nginx.port(), "INSECURE\n");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(CountOccurrences(r.out, "Warning: INSECURE"), 1u) << r.out;
  EXPECT_EQ(ReadFile(run / "out/127.0.0.1/b.html"), ReadFile(site / "b.html")) << r.out;
}

TEST_F(Https, AMissingCaFileEndsStartUp) {
  const ProcessResult r = Grab(443, "CAFILE " + (run / "absent.pem") + "\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.out.find("! cannot load the CA file " + (run / "absent.pem")), std::string::npos) << r.out;
}

TEST_F(Https, AProxysTunnelCarriesTheConnectionWithItsCredentials) {
  NginxServer nginx(site.path(), "", &certificates.localhost());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  MakeSite(site, nginx.port());
  for (bool withAuth : {false, true}) {
    SCOPED_TRACE(withAuth);
    TinyProxy proxy(withAuth ? "user" : "", withAuth ? "secret" : "");
    if (!proxy.ok()) GTEST_SKIP() << proxy.why();
    TempDir fresh;
    std::string config = "LOCALPATH out\nURL https://127.0.0.1:" + std::to_string(nginx.port()) +
                         "/index.html\nMAXDEEP 3\nPAUSE 0\nIRO\nEXT HTML GIF\nCAFILE " + certificates.caFile() +
                         "\nPROXY 127.0.0.1\nPPORT " + std::to_string(proxy.port()) + "\n";
    if (withAuth) config += "PROXYAUTH dXNlcjpzZWNyZXQ=\n";  // user:secret
    const ProcessResult r = RunTrawler({.dir = fresh.path(), .config = config});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(fresh / "out/127.0.0.1/b.html"), ReadFile(site / "b.html")) << r.out << proxy.Log();
    EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(nginx.port())), std::string::npos) << proxy.Log();
    EXPECT_EQ(r.out.find("dXNlcjpzZWNyZXQ="), std::string::npos);
  }
}

TEST_F(Https, AProxyThatRefusesTheTunnelFailsTheDocument) {
  NginxServer nginx(site.path(), "", &certificates.localhost());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  MakeSite(site, nginx.port());
  TinyProxy proxy("user", "secret");
  if (!proxy.ok()) GTEST_SKIP() << proxy.why();
  const ProcessResult r = Grab(nginx.port(), "CAFILE " + certificates.caFile() + "\nPROXY 127.0.0.1\nPPORT " +
                                                 std::to_string(proxy.port()) + "\n");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("! Proxy refused CONNECT to 127.0.0.1:" + std::to_string(nginx.port()) + ": "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(FileExists(run / "out/127.0.0.1/index.html"));
}

// Servers that break the handshake: the reason is named, TIMC bounds the
// wait, the run goes on to the next document.
TEST_F(Https, ABrokenHandshakeIsNamedAndBounded) {
  struct Case {
    TlsBehaviour behaviour;
    const char* reason;
  } cases[] = {
      {TlsBehaviour::kGarbage, "not a TLS server"},
      {TlsBehaviour::kCutAfterHello, "handshake cut"},
      {TlsBehaviour::kTls10Only, "protocol too old"},
      {TlsBehaviour::kSilent, "timed out"},
  };
  NginxServer healthy(site.path(), "", &certificates.localhost());
  if (!healthy.ok()) GTEST_SKIP() << healthy.why();
  MakeSite(site, healthy.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TlsServer broken(c.behaviour, certificates.localhost());
    ASSERT_NE(broken.port(), 0);
    TempDir fresh;
    const std::string config = "LOCALPATH out\nURL https://127.0.0.1:" + std::to_string(broken.port()) +
                               "/x.html https://127.0.0.1:" + std::to_string(healthy.port()) +
                               "/b.html\nTIMC 10\nPAUSE 0\nIRO\nEXT HTML\nCAFILE " + certificates.caFile() + "\n";
    const ProcessResult r = RunTrawler({.dir = fresh.path(), .config = config});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("! TLS connection to 127.0.0.1 failed: " + std::string(c.reason) + "\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(fresh / "out/127.0.0.1/b.html"), ReadFile(site / "b.html")) << r.out;
  }
}

// Basic authentication over TLS: the realm a 401 names selects the credentials.
TEST_F(Https, RealmsWorkOverTls) {
  std::filesystem::create_directories(site / "members");
  WriteFile(site / "members.pw", "alice:{PLAIN}pw1\n");
  WriteFile(site / "members/a.txt", "members a");
  NginxServer nginx(
      site.path(),
      "    location /members/ { auth_basic \"Members\"; auth_basic_user_file " + (site / "members.pw") + "; }\n",
      &certificates.localhost());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string url = "https://127.0.0.1:" + std::to_string(nginx.port()) + "/members/a.txt";
  for (bool withRealm : {true, false}) {
    SCOPED_TRACE(withRealm);
    TempDir fresh;
    std::string config = "URL " + url + "\nPAUSE 0\nIRO\nEXT TXT\nCAFILE " + certificates.caFile() + "\n";
    if (withRealm) config += "REALM 127.0.0.1 \"Members\" YWxpY2U6cHcx\n";  // alice:pw1
    const ProcessResult r = RunTrawler({.dir = fresh.path(), .config = config});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    if (withRealm) {
      EXPECT_EQ(ReadFile(fresh / "grabbed/127.0.0.1/members/a.txt"), "members a") << r.out;
    } else {
      EXPECT_NE(r.out.find("! Authorization failed\n"), std::string::npos) << r.out;
      EXPECT_NE(ReadFile(fresh / "Trawler.LoG").find("! Authorization failed: https://127.0.0.1/members/a.txt"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace trawler::testkit
