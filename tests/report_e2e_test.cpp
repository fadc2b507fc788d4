// REPORT against nginx: every URL the run meets and every document it asks
// for, with the rule that decided, as JSON lines any reader takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

TEST(Report, EveryUrlMetAndEveryDocumentWithItsReason) {
  TempDir site;
  fs::create_directories(site / "private");
  WriteFile(site / "index.html",
            "<a href=\"a.html\">a</a> <a href=\"private/b.html\">b</a> <a href=\"missing.html\">m</a>"
            " <a href=\"data.bin\">d</a> <a href=\"http://elsewhere.invalid/x.html\">x</a>"
            " <a href=\"old.html\">o</a>");
  WriteFile(site / "a.html", "<a href=\"deep.html\">deep</a> <a href=\"index.html\">home</a>");
  WriteFile(site / "deep.html", "deep");
  WriteFile(site / "private/b.html", "b");
  WriteFile(site / "data.bin", "0101");
  NginxServer nginx(site.path(), "location = /old.html { return 301 http://127.0.0.1:$server_port/a.html; }");
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
  TempDir dir;
  const std::string config = "URL " + base +
                             "/index.html\nLOCALPATH out\nMAXDEEP 1\nPAUSE 0\nIRO\n"
                             "DENY */private/*\nREPORT report.jsonl\n";
  ProcessResult r = RunTrawler({.dir = dir.path(), .config = config});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string report = ReadFile(dir / "report.jsonl");
  const std::string from = R"("from":")" + base + R"(/index.html")";
  for (const std::string& expected : {
           R"({"event":"reference","url":")" + base +
               R"(/index.html","from":null,"depth":0,"decision":"followed","reason":"start"})",
           R"({"event":"reference","url":")" + base + R"(/a.html",)" + from +
               R"(,"depth":1,"decision":"followed","reason":"queued"})",
           R"({"event":"reference","url":")" + base + R"(/private/b.html",)" + from +
               R"(,"depth":1,"decision":"refused","reason":"DENY","pattern":"*/private/*"})",
           R"({"event":"reference","url":")" + base + R"(/data.bin",)" + from +
               R"(,"depth":1,"decision":"refused","reason":"file name"})",
           R"({"event":"reference","url":"http://elsewhere.invalid/x.html",)" + from +
               R"(,"depth":1,"decision":"refused","reason":"site rules"})",
           R"({"event":"reference","url":")" + base + R"(/deep.html","from":")" + base +
               R"(/a.html","depth":2,"decision":"refused","reason":"depth"})",
           R"({"event":"reference","url":")" + base + R"(/index.html","from":")" + base +
               R"(/a.html","depth":0,"decision":"followed","reason":"known"})",
           R"({"event":"document","url":")" + base + R"(/a.html",)" + from +
               R"(,"depth":1,"outcome":"stored","status":200,"bytes":58,"file":"out/127.0.0.1/a.html"})",
           R"({"event":"document","url":")" + base + R"(/missing.html",)" + from +
               R"(,"depth":1,"outcome":"failed","status":404,"bytes":0})",
           // Not followed (no REDIRECTS), and where it went all the same.
           R"({"event":"document","url":")" + base + R"(/old.html",)" + from +
               R"(,"depth":1,"outcome":"moved","status":301,"bytes":0,"location":")" + base + R"(/a.html"})",
       })
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  // Every line is one JSON object, as a reader sees it.
  if (fs::exists("/usr/bin/python3")) {
    WriteFile(dir / "check.py", "import json,sys\nfor line in open(sys.argv[1], 'rb'):\n    json.loads(line)\n");
    const ProcessResult check =
        RunProcess("/usr/bin/python3", {dir / "check.py", dir / "report.jsonl"}, ProcessOptions{});
    EXPECT_EQ(check.exitStatus, 0) << check.err;
  }

  // Check-only mode names what is gone of the documents the META file remembers.
  fs::remove(site / "a.html");
  r = RunTrawler({.dir = dir.path(), .config = config, .args = {"t.trw", "-i", "-c"}});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(ReadFile(dir / "report.jsonl")
                .find(R"("url":")" + base + R"(/a.html","from":null,"depth":0,"outcome":"gone","status":404)"),
            std::string::npos)
      << ReadFile(dir / "report.jsonl");
}

}  // namespace
}  // namespace trawler::testkit
