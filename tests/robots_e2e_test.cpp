// robots.txt read with RFC9309 against nginx: the start page links a public
// page, a private one and one that the rules open again; nginx's access log
// shows what was asked. Then pages of a second host queued before its
// robots.txt was read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

// The access log's lines, sorted: the order of requests is not what is tested.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct RobotsCase {
  const char* label;
  std::map<std::string, std::string> files;  // besides the pages
  std::string directives;
  std::vector<std::string> asked;  // the access log, sorted
  bool closed;                     // the host is closed, its start page included
};

const std::vector<std::string> kPagesAll = {"200 GET /index.html HTTP/1.0", "200 GET /private/open.html HTTP/1.0",
                                            "200 GET /private/secret.html HTTP/1.0", "200 GET /public.html HTTP/1.0"};

std::vector<std::string> With(std::vector<std::string> lines, std::vector<std::string> more) {
  lines.insert(lines.end(), more.begin(), more.end());
  std::sort(lines.begin(), lines.end());
  return lines;
}

const RobotsCase kCases[] = {
    {"200 with rules",
     {{"robots.txt", "User-agent: *\nDisallow: /private/\nAllow: /private/open.html\n"}},
     "",
     {"200 GET /index.html HTTP/1.0", "200 GET /private/open.html HTTP/1.0", "200 GET /public.html HTTP/1.0",
      "200 GET /robots.txt HTTP/1.0"},
     false},
    {"200 empty", {{"robots.txt", ""}}, "", With(kPagesAll, {"200 GET /robots.txt HTTP/1.0"}), false},
    {"404", {}, "", With(kPagesAll, {"404 GET /robots.txt HTTP/1.0"}), false},
    {"403", {}, "location = /robots.txt { return 403; }", With(kPagesAll, {"403 GET /robots.txt HTTP/1.0"}), false},
    {"500", {}, "location = /robots.txt { return 500; }", {"500 GET /robots.txt HTTP/1.0"}, true},
    {"503", {}, "location = /robots.txt { return 503; }", {"503 GET /robots.txt HTTP/1.0"}, true},
    {"301 to another file",
     {{"rules/robots.txt", "User-agent: Trawler\nDisallow: /private/\n"}},
     "location = /robots.txt { return 301 /rules/robots.txt; }",
     {"200 GET /index.html HTTP/1.0", "200 GET /public.html HTTP/1.0", "200 GET /rules/robots.txt HTTP/1.0",
      "301 GET /robots.txt HTTP/1.0"},
     false},
};

TEST(RobotsRfc9309, TheAnswerDecidesWhatIsAskedAfterTheStartPage) {
  for (const RobotsCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir site, run;
    chmod(site.path().c_str(), 0755);
    std::map<std::string, std::string> files = c.files;
    files["index.html"] =
        "<html><body><a href=\"public.html\">p</a> <a href=\"private/secret.html\">s</a> "
        "<a href=\"private/open.html\">o</a></body></html>\n";
    for (const char* page : {"public.html", "private/secret.html", "private/open.html"})
      files[page] = "<html><body>" + std::string(page) + "</body></html>\n";
    for (const auto& [name, content] : files) {
      fs::create_directories(fs::path(site / name).parent_path());
      WriteFile(site / name, content);
    }
    NginxServer nginx(site.path(), c.directives);
    if (!nginx.ok()) GTEST_SKIP() << nginx.why();
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());

    const ProcessResult r =
        RunTrawler({.dir = run.path(),
                    .config = "LOCALPATH out\nURL " + base + "/index.html\nMAXDEEP 3\nPAUSE 0\nRFC9309\nEXT HTML\n"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(SortedLines(nginx.AccessLog()), c.asked);
    EXPECT_EQ(r.err, c.closed ? "! robots.txt of 127.0.0.1 unreachable: references to 127.0.0.1 are not followed "
                                "this run\n"
                              : "");
    EXPECT_EQ(CountOccurrences(r.out, "Trying get /robots.txt from 127.0.0.1\n"), 1u) << r.out;
    if (std::string(c.label) == "301 to another file") {
      EXPECT_NE(r.out.find("Redirected (301) to " + base + "/rules/robots.txt\n"), std::string::npos) << r.out;
    }
  }
}

// A start page on one host links ten pages of another (the issue's example);
// that host's robots.txt is read at the turn of its first page, after all ten
// were queued, and still none of its private pages is asked: nor a start URL
// that its rules disallow. Each refusal is on the console, in the error log
// and in the report, and the pages linking it lead to a page that says so.
TEST(RobotsRfc9309, EveryDocumentIsCheckedAtItsTurn) {
  TempDir siteA, siteB, run;
  chmod(siteA.path().c_str(), 0755);
  chmod(siteB.path().c_str(), 0755);
  fs::create_directories(siteB / "public");
  fs::create_directories(siteB / "private");
  WriteFile(siteB / "robots.txt", "User-agent: *\nDisallow: /private/\n");
  for (int i = 1; i <= 5; ++i) {
    for (const char* folder : {"public", "private"})
      WriteFile(siteB / (std::string(folder) + "/" + std::to_string(i) + ".html"), "<html>page</html>\n");
  }
  NginxServer a(siteA.path()), b(siteB.path());
  if (!a.ok()) GTEST_SKIP() << a.why();
  if (!b.ok()) GTEST_SKIP() << b.why();
  const std::string hostA = "http://127.0.0.1:" + std::to_string(a.port());
  const std::string hostB = "http://localhost:" + std::to_string(b.port());
  std::string links;
  for (int i = 1; i <= 5; ++i) {
    for (const char* folder : {"public", "private"})
      links += "<a href=\"" + hostB + "/" + folder + "/" + std::to_string(i) + ".html\">p</a>\n";
  }
  WriteFile(siteA / "index.html", "<html><body>" + links + "</body></html>\n");

  const ProcessResult r =
      RunTrawler({.dir = run.path(),
                  .config = "LOCALPATH out\nURL " + hostA + "/index.html " + hostB +
                            "/private/start.html\nSITELIST 127.0.0.1 localhost\nMAXDEEP 2\nPAUSE 0\nRFC9309\nMODERN\n"
                            "CONNECTIONS 3\nKEEPALIVE\nEXT HTML\nREPORT report.jsonl\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string askedB = b.AccessLog();
  EXPECT_EQ(askedB.find("/private/"), std::string::npos) << askedB;
  EXPECT_EQ(CountOccurrences(askedB, "200 GET /public/"), 5u) << askedB;
  EXPECT_EQ(CountOccurrences(askedB, "GET /robots.txt"), 1u) << askedB;

  const std::string errorLog = ReadFile(run / "Trawler.LoG");
  const std::string report = ReadFile(run / "report.jsonl");
  EXPECT_NE(r.out.find("! robots.txt disallows " + hostB + "/private/start.html: not fetched\n"), std::string::npos)
      << r.out;
  EXPECT_NE(errorLog.find("! Disallowed by robots.txt: " + hostB + "/private/start.html\n\tfirst reference: [Top]"),
            std::string::npos)
      << errorLog;
  EXPECT_NE(report.find(R"({"event":"reference","url":")" + hostB +
                        R"(/private/start.html","from":null,"depth":0,"decision":"refused","reason":"robots.txt"})"),
            std::string::npos)
      << report;
  EXPECT_FALSE(fs::exists(run / "out/localhost/private/start.html"));  // a start URL gets no stub
  for (int i = 1; i <= 5; ++i) {
    const std::string page = "/private/" + std::to_string(i) + ".html";
    EXPECT_NE(r.out.find("! robots.txt disallows " + hostB + page + ": not fetched\n"), std::string::npos) << page;
    EXPECT_NE(
        errorLog.find("! Disallowed by robots.txt: " + hostB + page + "\n\tfirst reference: " + hostA + "/index.html"),
        std::string::npos)
        << errorLog;
    EXPECT_NE(report.find(R"({"event":"reference","url":")" + hostB + page + R"(","from":")" + hostA +
                          R"(/index.html","depth":1,"decision":"refused","reason":"robots.txt"})"),
              std::string::npos)
        << report;
    const std::string stub = ReadFile(run / ("out/localhost" + page));
    EXPECT_NE(stub.find("This document could not be fetched (robots.txt disallows it)."), std::string::npos) << stub;
    EXPECT_EQ(ReadFile(run / ("out/localhost/public/" + std::to_string(i) + ".html")), "<html>page</html>\n");
  }
  EXPECT_EQ(report.find(R"({"event":"document","url":")" + hostB + "/private/"), std::string::npos) << report;
}

}  // namespace
}  // namespace trawler::testkit
