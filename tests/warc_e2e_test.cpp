// WARC against nginx: a grab over kept connections, then its update run,
// archived as they happened and read back by warcio, a reader made elsewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "archive/warc_digest.h"
#include "tests/loopback_server.h"
#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"
#include "tests/warc_fixture.h"
#include "tests/warcio.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

// The exchanges and their records, as warcio read them.
std::string ReadArchive(const std::string& file) {
  // ASSERT_EQ needs a function that returns void, so a failed read is only noted here and the
  // caller's checks go on with whatever text came.
  const ProcessResult result = ReadWithWarcio(file);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

class Warc : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no test has to ask for warcio itself.
  void SetUp() override {
    if (const std::string missing = WarcioMissing(); !missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_F(Warc, EveryExchangeIsArchivedAsItHappened) {
  TempDir site;
  fs::copy(std::string(TRAWLER_SOURCE_DIR) + "/examples/demo-site", site.path(), fs::copy_options::recursive);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
  TempDir dir;
  // Both runs share this text and the directory, so the second finds what the first stored. It
  // appends another WARC line, and the check on second.warc.gz relies on the later line taking
  // effect.
  const std::string config = "URL " + base +
                             "/index.html\nLOCALPATH out\nMAXDEEP 5\nPAUSE 0\nKEEPALIVE\n"
                             "REVALIDATE\nWARC first\n";
  ProcessResult r = RunTrawler({.dir = dir.path(), .config = config});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;

  // Every served file is in the archive with its own bytes, each record whole and linked.
  const std::string first = ReadArchive(dir / "first.warc.gz");
  // Position 0 means that the listing begins with the warcinfo record.
  EXPECT_EQ(first.find("warcinfo - block:ok"), 0u) << first;
  for (const char* file : {"index.html", "about.html", "tides.txt", "guide/index.html", "img/boat.gif"}) {
    // The digest is taken from the file nginx serves, not from the copy under `out`, so the
    // archive is compared with the source itself.
    const std::string line = "response " + base + "/" + file +
                             " block:ok payload:ok content:" + Sha1Digest(ReadFile(site / file)) +
                             " status:200 link:ok\n";
    EXPECT_NE(first.find(line), std::string::npos) << line << first;
    EXPECT_NE(first.find("request " + base + "/" + file + " block:ok"), std::string::npos) << file;
  }
  EXPECT_NE(first.find("response " + base + "/robots.txt block:ok payload:ok"), std::string::npos) << first;
  EXPECT_EQ(first.find("!="), std::string::npos) << first;
  // A second reading without warcio: ParseFile inflates each gzip member on its own and checks
  // that Content-Length matches the block, which also shows that each record is a member of its
  // own.
  for (const warc_test::ParsedRecord& record : warc_test::ParseFile(ReadFile(dir / "first.warc.gz"))) {
    // A warcinfo record describes the archive and not an exchange, so it has no server address,
    // and Field gives "(none)" for it.
    const bool warcinfo = record.Field("WARC-Type") == "warcinfo";
    EXPECT_EQ(record.Field("WARC-IP-Address"), warcinfo ? "(none)" : "127.0.0.1") << record.Field("WARC-Target-URI");
  }

  // The update run: what did not change is a revisit record.
  r = RunTrawler({.dir = dir.path(), .config = config + "WARC second\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string second = ReadArchive(dir / "second.warc.gz");
  // A 304 carries no body, so the unchanged page is expected as a revisit and not as a second full
  // response.
  EXPECT_NE(second.find("revisit " + base + "/about.html block:ok"), std::string::npos) << second;
  EXPECT_NE(second.find("status:304 link:ok"), std::string::npos) << second;
}

// Broken answers are archived as they came, and the archive stays readable.
TEST_F(Warc, HostileAnswersKeepTheArchiveWhole) {
  std::string junk;
  // 7 and 256 share no factor, so every 256 steps go through all byte values: 0, 7, 14, and at i =
  // 37, 259 % 256 = 3. The 3000 bytes thus include NUL, line ends and non-ASCII bytes many times.
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 7) % 256);
  // The first body has no length and ends with the connection, the second breaks off after 3 bytes
  // of a 5-byte chunk, and the third has control and non-ASCII bytes in a header field.
  LoopbackServer server({{Send("HTTP/1.0 200 OK\r\nContent-Type: application/x-junk\r\n\r\n" + junk), Close()},
                         {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"), Close()},
                         {Send("HTTP/1.1 404 Not Found\r\nX: \x01\x7f\xff\r\nContent-Length: 3\r\n\r\nno!"), Close()}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  TempDir dir;
  ProcessResult r = RunTrawler(
      {.dir = dir.path(),
       .config = "URL " + base + "/a.bin " + base + "/b.html " + base + "/c.html\nPAUSE 0\nIRO\nKEEPALIVE\nWARC w\n"});
  // Broken answers must not turn into a failure of the whole run.
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string records = ReadArchive(dir / "w.warc.gz");
  EXPECT_NE(records.find("response " + base + "/a.bin block:ok payload:ok content:" + Sha1Digest(junk)),
            std::string::npos)
      << records;
  // Only the block digest is asked for here, since the chunked body of b.html never arrived in
  // full.
  for (const char* path : {"/b.html", "/c.html"})
    EXPECT_NE(records.find("response " + base + path + " block:ok"), std::string::npos) << path << records;
  EXPECT_EQ(records.find("block:sha1"), std::string::npos) << records;  // no block digest disagrees
}

// Answers whose body is not stored are archived as the server sent them: a
// 404 with nginx's header fields and error page, a 301 not followed, an image
// refused by NOIMG, and, past the bound, a large error page cut with
// WARC-Truncated. The grab itself goes as before.
TEST_F(Warc, AnswersNotStoredAreArchivedWhole) {
  TempDir site;
  // One link for each case: missing.html has no file behind it, old.html is answered by the
  // redirect below, and i.png exists but is an image.
  WriteFile(site / "index.html", "<a href=missing.html>m</a> <a href=old.html>o</a> <a href=i.png>i</a>");
  WriteFile(site / "i.png", "png bytes");
  // nginx workers may run as another user, who must be able to enter the directory; otherwise the
  // answers would be 403.
  chmod(site.path().c_str(), 0755);
  NginxServer nginx(site.path(), "location = /old.html { return 301 /index.html; }");
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  // 409600 letters and 13 bytes of tags make 409613 bytes, well past the 256 KiB that the cut
  // block is compared with below.
  const std::string bigPage = "<html>" + std::string(400 * 1024, 'x') + "</html>";
  LoopbackServer busy(
      {{Send("HTTP/1.0 503 Busy\r\nContent-Type: text/html\r\nRetry-After: 5\r\n\r\n" + bigPage), Close()}});
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
  const std::string busyUrl = "http://127.0.0.1:" + std::to_string(busy.port()) + "/busy.html";
  TempDir dir;
  const ProcessResult r =
      RunTrawler({.dir = dir.path(),
                  .config = "URL " + base + "/index.html " + busyUrl +
                            "\nLOCALPATH out\nMAXDEEP 1\nPAUSE 0\nIRO\nNOIMG\nEXT HTML PNG\nWARC w\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Resp: 404 Not Found\n"), std::string::npos) << r.out;
  // The image must be missing from the grab although its response is checked in the archive
  // further down.
  EXPECT_FALSE(fs::exists(dir / "out/127.0.0.1/i.png"));

  const std::string records = ReadArchive(dir / "w.warc.gz");
  EXPECT_EQ(records.find("!="), std::string::npos) << records;
  // Keyed by target URI, so a later response for the same URL would replace an earlier one.
  std::map<std::string, warc_test::ParsedRecord> responses;
  for (warc_test::ParsedRecord& record : warc_test::ParseFile(ReadFile(dir / "w.warc.gz")))
    if (record.Field("WARC-Type") == "response") responses[record.Field("WARC-Target-URI")] = std::move(record);
  struct Case {
    std::string url, status, bodyPart;
  } cases[] = {{base + "/missing.html", " 404 Not Found\r\n", "<center>nginx"},
               {base + "/old.html", " 301 Moved Permanently\r\n", "<center>nginx"},
               {base + "/i.png", " 200 OK\r\n", "\r\n\r\npng bytes"}};
  for (const Case& c : cases) {
    // This has to stop the test: operator[] would insert an empty record for an absent URL, and
    // substr(8) on its empty block would throw.
    ASSERT_EQ(responses.count(c.url), 1u) << c.url;
    const warc_test::ParsedRecord& record = responses[c.url];
    // Skips the 8 characters of "HTTP/1.1", so the comparison starts at the blank before the
    // status code.
    EXPECT_EQ(record.block.substr(8, c.status.size()), c.status) << record.block;
    EXPECT_NE(record.block.find("\r\nServer: nginx"), std::string::npos) << record.block;
    EXPECT_NE(record.block.find(c.bodyPart), std::string::npos) << record.block;
    EXPECT_EQ(record.Field("WARC-Truncated"), "(none)") << c.url;
  }
  ASSERT_EQ(responses.count(busyUrl), 1u);
  const warc_test::ParsedRecord& cut = responses[busyUrl];
  EXPECT_EQ(cut.Field("WARC-Truncated"), "length");
  EXPECT_TRUE(cut.block.starts_with("HTTP/1.0 503 Busy\r\nContent-Type: text/html\r\nRetry-After: 5\r\n\r\n<html>xxx"));
  // The cut is bracketed, not pinned: the block, head included, must be over 262144 bytes and yet
  // shorter than the 409613 of the page alone.
  EXPECT_GT(cut.block.size(), 256u * 1024);
  EXPECT_LT(cut.block.size(), bigPage.size());
}

// A run ended by a signal leaves an archive of whole records.
TEST_F(Warc, ASignalLeavesWholeRecords) {
  TempDir site;
  fs::copy(std::string(TRAWLER_SOURCE_DIR) + "/examples/demo-site", site.path(), fs::copy_options::recursive);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir dir;
  TrawlerRun run{
      .dir = dir.path(),
      .config = "URL http://127.0.0.1:" + std::to_string(nginx.port()) + "/index.html\nMAXDEEP 5\nPAUSE 300\nWARC w\n"};
  int seen = 0;
  run.onOutput = [&seen](int pid, const std::string& out) {
    // The callback runs each time the output grows, and the count stays at 3 or more once reached.
    // `seen` goes up only from then on, so just the first such call sends the signal.
    if (CountOccurrences(out, "Zzzz") >= 3 && seen++ == 0) kill(pid, SIGINT);
  };
  const ProcessResult r = RunTrawler(run);
  // The program is expected to exit with the number of the signal, 2 for SIGINT.
  EXPECT_EQ(r.exitStatus, SIGINT) << r.out;
  const std::string records = ReadArchive(dir / "w.warc.gz");
  // At least one response must have been written before the signal, or the check for whole records
  // would prove nothing.
  EXPECT_NE(records.find("response "), std::string::npos) << records;
  EXPECT_EQ(records.find("!="), std::string::npos) << records;
}

}  // namespace
}  // namespace trawler::testkit
