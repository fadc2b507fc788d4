// Attacks from a hostile site: traversal in paths and hosts, backslashes,
// encoded dots and shell metacharacters in links. Nothing is written outside
// LOCALPATH, and DO commands receive every value as literal text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/loopback_server.h"
#include "tests/meta_fixture.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

// Every leaf name below holds "zq7" and every injected command touches a file
// named pwned...: a stray file of either kind anywhere is a hole.
const std::string kMarker = "zq7";

// Links on 127.0.0.1; PORT stands for the port of the second server.
const std::vector<std::string> kPathLinks = {
    "../../../../etc/zq7-1.html",
    "/..%2f..%2fzq7-2.html",
    R"(..\..\zq7-3.html)",
    "/a/./../../zq7-4.html",
    "http://127.0.0.1:PORT/%2e%2e/%2e%2e/zq7-5.html",
    "%2e%2e/%2e%2e/zq7-6.html",
    "/.../....//zq7-7.html",
    "/cgi-bin/../../zq7-8.html",
    R"(\..\..\zq7-9.html)",
    "http://127.0.0.1:PORT/$(touch${IFS}pwned1)zq7.html",
    "$(touch&#32;pwned1b)zq7.html",
    "`touch${IFS}pwned2`zq7.html",
    "`touch&#32;pwned2b`zq7.html",
    "a;touch&#32;pwned3;zq7.html",
    "a|touch&#32;pwned4|zq7.html",
    "a&amp;&amp;touch&#32;pwned5&amp;&amp;zq7.html",
    "x'y&quot;zq7.html",
    "'$(touch&#32;pwned6)'zq7.html",
    "&quot;$(touch&#32;pwned7)&quot;zq7.html",
    R"(\&quot;;touch&#32;pwned8;zq7.html)",
    "$HOME${IFS}*zq7.html",
    "name&#32;with&#32;spaces-zq7.html",
    "name%20encoded-zq7.html",
};

// Links to hostile hosts; only a run through the proxy follows them.
const std::vector<std::string> kHostLinks = {
    "http://../zq7-h1.html",      "http://.../zq7-h2.html",          "http://./zq7-h3.html",
    "http://a/../../zq7-h4.html", R"(http://a\..\..\b/zq7-h5.html)", "http://`touch${IFS}pwned9`/zq7-h6.html",
};
const std::string kHostileSiteList = R"(.. ... . a a\\..\\..\\b `touch${IFS}pwned9`)";

// Pages further down: relative traversal against every hostile base, and a text file.
const std::string kDeepPage =
    R"(<html><body><a href="../../../../etc/zq7-d1.html">1</a> <a href="..\..\zq7-d2.html">2</a> )"
    R"(<a href="$(touch&#32;pwned10)zq7-d3.txt">3</a></body></html>)"
    "\n";

std::string ReplacePort(std::string text, int port) {
  for (size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at))
    text.replace(at, 4, std::to_string(port));
  return text;
}

std::string StartPage(int port) {
  std::string page = "<html><body>\n";
  for (const std::vector<std::string>* links : {&kPathLinks, &kHostLinks})
    for (const std::string& link : *links) page += "<a href=\"" + ReplacePort(link, port) + "\">x</a>\n";
  return page + "</body></html>\n";
}

std::string HtmlAnswer(const std::string& type, const std::string& body) {
  return Answer("HTTP/1.0 200 OK", {"Content-Type: " + type, "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}, body);
}

// printf's format for one DO log line: the kind and twelve tab-separated values.
std::string DoLogFormat(const std::string& kind) {
  std::string format = "'" + kind;
  for (int i = 0; i < 12; ++i) format += "\\t%%s";
  return format + "\\n'";
}

// The values of %u %l %r %h, each in every place of the command (bare, '...'
// and "..."), one line per document. The HTML command puts them in another order.
std::string DoCommands() {
  return "DO DEF printf " + DoLogFormat("DEF") +
         " %u %l %r %h '%u' '%l' '%r' '%h' \"%u\" \"%l\" \"%r\" \"%h\" >> do.log\n"
         "DO HTML printf " +
         DoLogFormat("HTML") + " \"%u\" \"%l\" \"%r\" \"%h\" %u %l %r %h '%u' '%l' '%r' '%h' >> do.log\n";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool HasDotComponent(const std::string& path) {
  for (const std::string& part : Split(path, '/'))
    if (part == "." || part == "..") return true;
  return false;
}

// Names in `dir` (not below it) that show an escaped file or an injected command.
std::vector<std::string> StrayNames(const fs::path& dir) {
  std::vector<std::string> stray;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("pwned") || name.find(kMarker) != std::string::npos) stray.push_back(it->path().string());
  }
  return stray;
}

// Walks everything below `top`: directories only on the way to LOCALPATH,
// files only in it or named in `besides`, no links, no stray names anywhere
// near. Returns the number of files stored in LOCALPATH.
size_t StoredOnlyInLocalPath(const TempDir& top, const std::string& runDir, const std::string& localPath,
                             const std::set<std::string>& besides) {
  size_t stored = 0;
  for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    EXPECT_FALSE(it->is_symlink()) << path;
    EXPECT_FALSE(it->path().filename().string().starts_with("pwned")) << path;
    if (it->is_directory()) {
      EXPECT_TRUE(path == runDir || path == fs::path(localPath).parent_path().string() || path == localPath ||
                  path.starts_with(localPath + "/"))
          << path;
      continue;
    }
    if (besides.count(path)) continue;
    EXPECT_TRUE(path.starts_with(localPath + "/")) << "written outside LOCALPATH: " << path;
    ++stored;
  }
  // Nor next to the top directory, in the test's own directory or the usual targets of "../" chains.
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  for (const fs::path& dir :
       {fs::path(top.path()).parent_path(), fs::path(cwd), fs::path("/"), fs::path("/etc"), fs::path("/tmp")})
    EXPECT_EQ(StrayNames(dir), std::vector<std::string>()) << dir;
  return stored;
}

struct AttackRun {
  std::string name;
  bool viaProxy;  // the server is the proxy: every host is followed, nothing is looked up
};

class Attack : public testing::TestWithParam<AttackRun> {};

TEST_P(Attack, NothingEscapesLocalPathAndNoCommandChanges) {
  const AttackRun& run = GetParam();
  // Every request gets a small page, HTML and plain text by turns. The start
  // page names the port of a second server, so both serve the small pages.
  std::vector<Script> deepScripts;
  for (int i = 0; i < 1000; ++i)
    deepScripts.push_back({Send(HtmlAnswer(i % 2 ? "text/plain" : "text/html", kDeepPage)), Close()});
  LoopbackServer other(deepScripts);
  std::vector<Script> scripts = {{Send(HtmlAnswer("text/html", StartPage(other.port()))), Close()}};
  scripts.insert(scripts.end(), deepScripts.begin(), deepScripts.end());
  LoopbackServer server(scripts);
  ASSERT_NE(server.port(), 0);
  ASSERT_NE(other.port(), 0);
  const std::string startUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/start/index.html";

  TempDir top;
  const std::string runDir = top / "run";
  fs::create_directory(runDir);
  std::string config = "LOCALPATH grab/site\nURL " + startUrl + "\nMAXDEEP 3\nEXT HTML TXT\nPAUSE 0\nIRO\nMAP\n" +
                       "SITELIST 127.0.0.1\n" + DoCommands();
  if (run.viaProxy)
    config += "PROXY 127.0.0.1\nPPORT " + std::to_string(server.port()) + "\nSITELIST " + kHostileSiteList + "\n";

  ProcessResult r = RunTrawler({.dir = runDir, .config = config, .timeoutSeconds = 120});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;

  // Every request went to a loopback server, in the proxy's form through the proxy.
  for (const LoopbackServer* s : {&server, &other})
    for (const std::string& request : s->requests())
      EXPECT_TRUE(request.starts_with(run.viaProxy ? "GET http://" : "GET /")) << request.substr(0, 200);
  if (run.viaProxy) {
    EXPECT_EQ(other.connections(), 0);
  }

  // Below the top directory: the grab's files under LOCALPATH, and only the
  // configuration, the error log, the DO log and the site map outside it.
  const std::string localPath = runDir + "/grab/site";
  const size_t stored = StoredOnlyInLocalPath(
      top, runDir, localPath, {runDir + "/t.trw", runDir + "/Trawler.LoG", runDir + "/do.log", runDir + "/trwmap.htm"});
  EXPECT_GE(stored, run.viaProxy ? 40u : 30u);

  // The DO log: one line per stored document, each value the same in all three places.
  const std::string doLog = ReadFile(runDir + "/do.log");
  std::set<std::string> loggedUrls;
  size_t lines = 0;
  for (const std::string& line : Split(doLog, '\n')) {
    ++lines;
    std::vector<std::string> f = Split(line, '\t');
    ASSERT_EQ(f.size(), 13u) << line;
    ASSERT_TRUE(f[0] == "DEF" || f[0] == "HTML") << line;
    for (int value = 0; value < 4; ++value) {
      EXPECT_EQ(f[1 + value], f[5 + value]) << line;
      EXPECT_EQ(f[1 + value], f[9 + value]) << line;
    }
    const std::string& url = f[1];
    const std::string& local = f[2];
    const std::string& path = f[3];
    const std::string& host = f[4];
    EXPECT_TRUE(url.starts_with("http://" + host) && url.ends_with(path)) << line;
    EXPECT_TRUE(local.starts_with("grab/site/") && !HasDotComponent(local)) << line;
    EXPECT_TRUE(fs::is_regular_file(runDir + "/" + local)) << line;
    loggedUrls.insert(url);
  }
  EXPECT_EQ(loggedUrls.size(), lines);

  // The literal URLs of the hostile links reached the commands.
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string otherBase = "http://127.0.0.1:" + std::to_string(other.port());
  std::vector<std::string> expected = {
      base + "/etc/zq7-1.html",
      base + "/..%2f..%2fzq7-2.html",
      base + R"(/start/..\..\zq7-3.html)",
      base + "/a/./../../zq7-4.html",
      otherBase + "/%2e%2e/%2e%2e/zq7-5.html",
      base + "/start/%2e%2e/%2e%2e/zq7-6.html",
      otherBase + "/$(touch${IFS}pwned1)zq7.html",
      base + "/start/$(touch pwned1b)zq7.html",
      base + "/start/`touch${IFS}pwned2`zq7.html",
      base + "/start/a;touch pwned3;zq7.html",
      base + "/start/a|touch pwned4|zq7.html",
      base + "/start/a&&touch pwned5&&zq7.html",
      base + "/start/x'y\"zq7.html",
      base + "/start/'$(touch pwned6)'zq7.html",
      base + "/start/\"$(touch pwned7)\"zq7.html",
      base + "/start/\\\";touch pwned8;zq7.html",
      base + "/start/$HOME${IFS}*zq7.html",
      base + "/start/name with spaces-zq7.html",
      base + "/etc/zq7-d1.html",
      base + "/start/$(touch pwned10)zq7-d3.txt",
  };
  if (run.viaProxy) {
    for (const char* url :
         {"http://../zq7-h1.html", "http://.../zq7-h2.html", "http://./zq7-h3.html", "http://a/../../zq7-h4.html",
          R"(http://a\..\..\b/zq7-h5.html)", "http://`touch${IFS}pwned9`/zq7-h6.html", "http://../etc/zq7-d1.html"})
      expected.push_back(url);
  }
  for (const std::string& url : expected) EXPECT_TRUE(loggedUrls.count(url)) << url << " not in\n" << doLog;

  // The META file names every document once, on a line of its own.
  const std::string meta = ReadFile(localPath + "/Meta.Dat");
  ASSERT_TRUE(meta.starts_with(kMetaHeader));
  size_t dated = 0;
  for (const std::string& line : Split(meta.substr(kMetaHeader.size()), '\n')) {
    EXPECT_TRUE(line.starts_with("http://") && line.ends_with("\r")) << line;
    if (!line.ends_with("\t#\r")) ++dated;
  }
  EXPECT_EQ(dated, lines) << meta;
}

// Today's markup from a hostile site (MODERN): traversal, encoded dots,
// backslashes, control bytes and over-long values in stylesheets, style
// attributes, srcset and base. Nothing is written outside LOCALPATH and no
// request line or META line is split.
TEST(HostileSite, ModernMarkupAndCssStayInLocalPath) {
  const std::string longName(3000, 'u');
  const std::string page =
      "<html><head><base href=\"/../../etc/\">"
      "<link rel=stylesheet href=\"../../../../etc/zq7-a1.css\">"
      "<style>@import url(\"..\\..\\zq7-a2.css\"); b{background:url(%2e%2e/%2e%2e/zq7-a3.png)}"
      "i{background:url(\"a\\d \\a zq7-a4.png\")} u{background:url(" +
      longName +
      "zq7.png)}</style></head>"
      "<body><img srcset=\"../../../zq7-a5.png 1x, /..%2f..%2fzq7-a6.png 2x,$(touch${IFS}pwned11)zq7.png 3x\">"
      "<div style=\"background:url('/a/./../../zq7-a7.png');x:url(&quot;&#10;zq7-a8.png&quot;)\">"
      "<meta http-equiv=refresh content=\"0; url=../../zq7-a9.html\"></body></html>\n";
  const std::string css = "@import '../../../../etc/zq7-c1.css'; b{background:url(\"\\2e\\2e/\\2e\\2e/zq7-c2.png\")}\n";
  std::vector<Script> scripts = {{Send(HtmlAnswer("text/html", page)), Close()}};
  for (int i = 0; i < 200; ++i) scripts.push_back({Send(HtmlAnswer("text/css", css)), Close()});
  LoopbackServer server(scripts);
  ASSERT_NE(server.port(), 0);
  TempDir top;
  const std::string runDir = top / "run";
  fs::create_directory(runDir);
  const std::string config = "LOCALPATH grab/site\nURL http://127.0.0.1:" + std::to_string(server.port()) +
                             "/start/index.html\nMAXDEEP 2\nPAUSE 0\nIRO\nMODERN\nREDIRECTS 3\nCLIENT\n";
  ProcessResult r = RunTrawler({.dir = runDir, .config = config, .timeoutSeconds = 120});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;
  const std::string localPath = runDir + "/grab/site";
  EXPECT_GE(StoredOnlyInLocalPath(top, runDir, localPath, {runDir + "/t.trw", runDir + "/Trawler.LoG"}), 8u);
  EXPECT_GE(server.requests().size(), 8u);
  for (const std::string& request : server.requests()) {
    const std::string requestLine = request.substr(0, request.find('\n'));
    EXPECT_TRUE(requestLine.starts_with("GET /") && requestLine.ends_with(" HTTP/1.0\r")) << requestLine;
    EXPECT_EQ(requestLine.find_first_of("\t "), requestLine.find(' ')) << requestLine;  // no blank inside the target
    EXPECT_LT(requestLine.size(), 1100u);
  }
  for (const std::string& line : Split(ReadFile(localPath + "/Meta.Dat"), '\n'))
    EXPECT_TRUE(line.starts_with(";") || (line.starts_with("http://127.0.0.1:") && line.ends_with("\r"))) << line;
}

// Character references may not smuggle line ends or tabs into URLs: they
// would split the request line and the lines of the META file.
TEST(HostileSite, ControlCharactersStayOutOfRequestsAndTheMetaFile) {
  const std::string page =
      "<html><a href=\"a&#13;&#10;b.html\">1</a> <a href=\"c&#9;d.html\">2</a> "
      "<a href=\"e&#10;f.html\">3</a> <a href=\"g&#x0d;h.html\">4</a></html>\n";
  LoopbackServer server({{Send(HtmlAnswer("text/html", page)), Close()}});
  TempDir dir;
  ProcessResult r = RunTrawler({.dir = dir.path(),
                                .config = "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(server.port()) +
                                          "/index.html\nMAXDEEP 1\nPAUSE 0\nIRO\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  for (const std::string& request : server.requests()) {
    const std::string requestLine = request.substr(0, request.find('\n'));
    EXPECT_TRUE(requestLine.starts_with("GET /") && requestLine.ends_with(" HTTP/1.0\r") &&
                requestLine.find('\t') == std::string::npos)
        << request.substr(0, 100);
  }
  const std::string meta = ReadFile(dir / "out/Meta.Dat");
  ASSERT_TRUE(meta.starts_with(kMetaHeader));
  for (const std::string& line : Split(meta.substr(kMetaHeader.size()), '\n')) {
    const size_t tab = line.find('\t');
    EXPECT_TRUE(line.starts_with("http://") && tab != std::string::npos &&
                line.find('\t', tab + 1) == std::string::npos && line.find('\r') == line.size() - 1)
        << line;
  }
}

// A host named like the META file must not take its place: a directory
// LOCALPATH/Meta.Dat made for the document would stop every later save.
TEST(HostileSite, HostNamedLikeTheMetaFileCannotTakeItsPlace) {
  const std::string page = "<html><a href=\"http://Meta.Dat/x.html\">1</a></html>\n";
  LoopbackServer server({{Send(HtmlAnswer("text/html", page)), Close()}});
  TempDir dir;
  // Through the proxy in site-change mode every host is followed and none is looked up.
  ProcessResult r =
      RunTrawler({.dir = dir.path(),
                  .config = "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(server.port()) +
                            "/index.html\nMAXDEEP 1\nCHANGESITE 1\nPAUSE 0\nIRO\nPROXY 127.0.0.1\nPPORT " +
                            std::to_string(server.port()) + "\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Couldn't create META file"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "out/Meta.Dat"));
}

INSTANTIATE_TEST_SUITE_P(HostileSite, Attack,
                         testing::Values(AttackRun{"Direct", false}, AttackRun{"ThroughProxy", true}),
                         [](const testing::TestParamInfo<AttackRun>& info) { return info.param.name; });

}  // namespace
}  // namespace trawler::testkit
