// Trawler against a real nginx on loopback: documents are stored and dated,
// and a second run asks with If-Modified-Since and gets 304s; with FAILSTATUS
// the exit status tells how documents failed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

// Runs Trawler on documents served by a real nginx and compares what it prints and stores with
// what the server logged. The first test runs twice in one directory, so the dates kept in
// Meta.Dat by the first run decide what the second one asks for. The second test goes through a
// table of URL lists and compares exit statuses with and without FAILSTATUS. Both are skipped when
// nginx cannot be started.
TEST(FetchAgainstNginx, SecondRunGetsNotModified) {
  TempDir site;
  const std::string page = "<html><body>Hello</body></html>\n";
  const std::string text(5000, 't');
  // The explicit length keeps the zero byte: 6 letters and 4 binary bytes make 10, while a plain C
  // string would end after "GIF89a".
  const std::string gif = std::string("GIF89a\0\1\2\3", 10);
  WriteFile(site / "index.html", page);
  WriteFile(site / "notes.txt", text);
  WriteFile(site / "pic.gif", gif);
  chmod(site.path().c_str(), 0755);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());

  TempDir dir;
  WriteFile(dir / "t.trw", "LOCALPATH out\nURL " + base + "/index.html " + base + "/notes.txt " + base + "/pic.gif " +
                               base + "/missing.html\nPAUSE 0\nIRO\nEXT HTM\nMAXTRIES 2\n");
  ProcessResult first = RunTrawler({.dir = dir.path()});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  const std::string local = dir / ("out/127.0.0.1/");
  EXPECT_EQ(ReadFile(local + "index.html"), page);
  EXPECT_EQ(ReadFile(local + "notes.txt"), text);
  EXPECT_EQ(ReadFile(local + "pic.gif"), gif);
  EXPECT_FALSE(FileExists(local + "missing.html"));
  // The 5000 bytes are reported in steps of 2048: 2048, 4096, then the remaining 904 bring it to
  // 5000.
  EXPECT_NE(first.out.find(
                "Connect: 127.0.0.1\nFile: /notes.txt\nResp: 200 OK\n\rLoaded 2048 of 5000.\rLoaded 4096 of 5000.\r"
                "Loaded 5000 of 5000.\nDone.\n\n"),
            std::string::npos)
      << first.out;
  // The missing page adds nothing to the total, although the server answered for it.
  const size_t total = page.size() + text.size() + gif.size();
  EXPECT_NE(first.out.find("Grab complete, total " + std::to_string(total) + " bytes"), std::string::npos) << first.out;
  // The missing page failed in both passes.
  EXPECT_EQ(CountOccurrences(ReadFile(dir / "Trawler.LoG"),
                             "! Fail: http://127.0.0.1/missing.html\n\tfirst reference: [Top]"),
            2u);
  // Kept for the comparison at the end: a run that meets only unchanged documents has to leave the
  // file byte for byte the same.
  std::string meta = ReadFile(dir / "out/Meta.Dat");
  EXPECT_EQ(CountOccurrences(meta, "\t#\r\n"), 1u) << meta;  // only the missing page has no date

  ProcessResult second = RunTrawler({.dir = dir.path()});
  ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
  EXPECT_EQ(CountOccurrences(second.out, "If-Modified-Since: "), 2u) << second.out;  // HTML by name always asks anew
  EXPECT_EQ(CountOccurrences(second.out, "Not modified, skip.\n"), 2u);
  std::string log = nginx.AccessLog();
  EXPECT_NE(log.find("304 GET /notes.txt HTTP/1.0"), std::string::npos) << log;
  EXPECT_NE(log.find("304 GET /pic.gif HTTP/1.0"), std::string::npos) << log;
  // The access log covers both runs, so two 200s mean one full transfer of the page in each.
  EXPECT_EQ(CountOccurrences(log, "200 GET /index.html HTTP/1.0"), 2u) << log;
  EXPECT_EQ(ReadFile(dir / "out/Meta.Dat"), meta);
}

TEST(FetchAgainstNginx, FailStatusTellsTheGravestFailure) {
  TempDir site;
  WriteFile(site / "index.html", "<html><body>Hello</body></html>\n");
  chmod(site.path().c_str(), 0755);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
  // A port with no listener, so the connection itself fails, unlike the missing page, for which a
  // server does answer.
  const std::string closed = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());

  // One run of Trawler: the URLs are separated by spaces, and `extra` is config text appended
  // after the lines common to the cases.
  struct Case {
    const char* label;
    std::string urls;
    const char* extra;
    int status;
  } cases[] = {
      {"all fetched", base + "/index.html", "FAILSTATUS\n", 0},
      {"not found", base + "/index.html " + base + "/missing.html", "FAILSTATUS\n", 8},
      {"closed port wins", base + "/missing.html " + closed + "/x.html", "FAILSTATUS\n", 4},
      {"without the keyword", base + "/missing.html " + closed + "/x.html", "", 0},
  };
  // Filled in table order. The last comparison uses indexes 2 and 3, the two cases with the same
  // URLs, so reordering the table means changing those indexes.
  std::vector<std::string> outs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory for each case, so that no dates or copies from an earlier case affect the
    // next.
    TempDir dir;
    const ProcessResult r = RunTrawler(
        {.dir = dir.path(), .config = "LOCALPATH out\nURL " + c.urls + "\nPAUSE 0\nIRO\nEXT HTML\n" + c.extra});
    // EXPECT lets the loop go on after a mismatch, so `outs` still gets its four entries before it
    // is indexed below.
    EXPECT_EQ(r.exitStatus, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find("Grab complete"), std::string::npos) << r.out;
    outs.push_back(r.out);
  }
  EXPECT_EQ(outs[2], outs[3]);  // the keyword changes the status, nothing else
}

}  // namespace
}  // namespace trawler::testkit
