// robots.txt read with RFC9309 against nginx: the start page links a public
// page, a private one and one that the rules open again; nginx's access log
// shows what was asked.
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
  bool closed;                     // the host is closed after its start page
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
    {"500",
     {},
     "location = /robots.txt { return 500; }",
     {"200 GET /index.html HTTP/1.0", "500 GET /robots.txt HTTP/1.0"},
     true},
    {"503",
     {},
     "location = /robots.txt { return 503; }",
     {"200 GET /index.html HTTP/1.0", "503 GET /robots.txt HTTP/1.0"},
     true},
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

}  // namespace
}  // namespace trawler::testkit
