// Whole sites grabbed from nginx: every rewritten local reference names a
// stored file, and a page kept from an earlier run is read back correctly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

const std::string kDocTree = "/usr/share/doc/git-doc";

// The reference values of the href and src attributes of a page.
std::vector<std::string> References(const std::string& page) {
  static const std::regex attribute(R"((?:href|src|background)\s*=\s*"?([^"\s>]*))", std::regex::icase);
  std::vector<std::string> values;
  for (std::sregex_iterator it(page.begin(), page.end(), attribute), end; it != end; ++it) values.push_back((*it)[1]);
  return values;
}

TEST(WholeSite, EveryLocalReferenceNamesAStoredFile) {
  if (!fs::exists(fs::path(kDocTree) / "git.html"))
    GTEST_SKIP() << kDocTree << " missing (scripts/test.sh installs git-doc)";
  NginxServer nginx(kDocTree);
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir dir;
  WriteFile(dir / "t.trw", "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(nginx.port()) +
                               "/git.html\nMAXDEEP 50\nPAUSE 0\nIRO\nEXT HTM HTML TXT\n");
  ProcessResult r = RunTrawler({.dir = dir.path(), .timeoutSeconds = 600});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_FALSE(r.timedOut);

  size_t pages = 0, localReferences = 0;
  std::vector<std::string> broken;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir / "out/127.0.0.1")) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    for (std::string ref : References(ReadFile(entry.path()))) {
      if (!ref.starts_with("/127.0.0.1/")) continue;
      ++localReferences;
      ref = ref.substr(0, ref.find_first_of("?#"));
      std::string file = dir / ("out" + ref);
      std::string served = kDocTree + ref.substr(std::string("/127.0.0.1").size());
      if (ref.ends_with('/')) {
        file += "index.html";
        served += "index.html";
      }
      // A link the site itself has broken (git-doc links to pages it does not ship) names nothing.
      if (!fs::is_regular_file(file) && fs::is_regular_file(served))
        broken.push_back(entry.path().string() + " -> " + ref);
    }
  }
  EXPECT_GE(pages, 200u);
  EXPECT_GE(localReferences, 2000u);
  EXPECT_TRUE(broken.empty()) << broken.size() << " broken, e.g. " << broken.front();
  // Every request that failed names a page the site does not ship.
  std::istringstream log(nginx.AccessLog());
  for (std::string line; std::getline(log, line);) {
    if (!line.starts_with("404 GET ")) continue;
    std::string path = line.substr(8, line.find(' ', 8) - 8);
    EXPECT_FALSE(fs::exists(kDocTree + path)) << line;
  }
}

TEST(WholeSite, KeptPagesAreReadBackWithoutJunkRequests) {
  TempDir site;
  const std::string padding = "<!-- " + std::string(3000, '.') + " -->\n";
  fs::create_directories(site / "d");
  WriteFile(site / "index.html", padding + "<a href=\"a.html\">a</a> <a href=d/b.html>b</a> <img src=\"i.gif\">\n");
  WriteFile(site / "a.html", padding + "<a href=index.html>home</a> <a href=\"/d/b.html\">b</a>\n");
  WriteFile(site / "d/b.html", padding + "<a href=../a.html>a</a> <a href=c.html?x=1>c</a>\n");
  WriteFile(site / "d/c.html", padding + "end\n");
  WriteFile(site / "i.gif", "GIF89a");
  chmod(site.path().c_str(), 0755);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();

  TempDir dir;
  const std::string config = "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(nginx.port()) +
                             "/index.html\nMAXDEEP 5\nPAUSE 0\nIRO\nEXT HTM HTML GIF\n";
  WriteFile(dir / "t.trw", config);
  ProcessResult first = RunTrawler({.dir = dir.path(), .timeoutSeconds = 600});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_NE(ReadFile(dir / "out/127.0.0.1/index.html").find("<a href=\"/127.0.0.1/a.html\">"), std::string::npos);

  // Second run: every answer is over the limit, so each page kept from the
  // first run is scanned again as stored, with its rewritten links.
  WriteFile(dir / "t.trw", config + "MAXDL 1\n");
  const size_t before = nginx.AccessLog().size();
  ProcessResult second = RunTrawler({.dir = dir.path(), .timeoutSeconds = 600});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  std::string requests = nginx.AccessLog().substr(before);
  EXPECT_EQ(requests.find("/127.0.0.1/"), std::string::npos) << requests;
  for (const char* path : {"GET /index.html ", "GET /a.html ", "GET /d/b.html ", "GET /d/c.html?x=1 ", "GET /i.gif "})
    EXPECT_NE(requests.find(path), std::string::npos) << path << "\n" << requests;
  EXPECT_EQ(requests.find("404 GET"), std::string::npos) << requests;
  EXPECT_NE(ReadFile(dir / "out/127.0.0.1/index.html").find("<a href=\"/127.0.0.1/a.html\">"), std::string::npos);
}

// Names whose URLs hold percent-encodings are stored as the URL spells them;
// their links are encoded once more, so that a browser, decoding a link,
// opens the stored file. A later run reads the links back as their URLs.
TEST(WholeSite, PercentEncodedNamesOpenFromDisk) {
  TempDir site;
  WriteFile(site / "index.html",
            "<a href=\"Caf%C3%A9.html\">cafe</a> <img src=\"q%20r.gif\"> <a href=\"100%25.html\">all</a>\n");
  WriteFile(site / "Caf\xC3\xA9.html", "<a href=\"index.html\">home</a>\n");
  WriteFile(site / "q r.gif", "GIF89a");
  WriteFile(site / "100%.html", "full\n");
  chmod(site.path().c_str(), 0755);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  TempDir dir;
  const std::string config = "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(nginx.port()) +
                             "/index.html\nMAXDEEP 5\nPAUSE 0\nIRO\nCLIENT\nEXT HTML GIF\n";
  WriteFile(dir / "t.trw", config);
  ProcessResult first = RunTrawler({.dir = dir.path()});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  const std::string index = ReadFile(dir / "out/127.0.0.1/index.html");
  const std::pair<std::string, std::string> links[] = {
      {"Caf%25C3%25A9.html", "Caf%C3%A9.html"}, {"q%2520r.gif", "q%20r.gif"}, {"100%2525.html", "100%25.html"}};
  for (const auto& [link, stored] : links) {
    EXPECT_NE(index.find("\"" + link + "\""), std::string::npos) << link << "\n" << index;
    EXPECT_TRUE(fs::is_regular_file(dir / ("out/127.0.0.1/" + stored))) << stored;
  }
  // Kept pages scanned again read the encoded links back: no request for a local name.
  WriteFile(dir / "t.trw", config + "MAXDL 1\n");
  const size_t before = nginx.AccessLog().size();
  ProcessResult second = RunTrawler({.dir = dir.path()});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  const std::string requests = nginx.AccessLog().substr(before);
  EXPECT_EQ(requests.find("404 GET"), std::string::npos) << requests;
  EXPECT_EQ(ReadFile(dir / "out/127.0.0.1/index.html"), index);
}

// Every file below `root` but the META file, with its bytes.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree = FilesUnder(root);
  tree.erase("Meta.Dat");
  return tree;
}

// REVALIDATE: an update run asks pages conditionally too; the unchanged ones
// answer 304 and are scanned from their copies, so only changed bodies travel
// and the copy equals a fresh grab's.
TEST(WholeSite, AnUpdateRunWithRevalidateFetchesOnlyWhatChanged) {
  TempDir site;
  fs::create_directories(site / "d");
  WriteFile(site / "index.html", "<a href=\"a.html\">a</a> <a href=d/b.html>b</a> <img src=\"i.gif\">\n");
  WriteFile(site / "a.html", "<a href=index.html>home</a> <a href=\"/d/b.html\">b</a>\n");
  WriteFile(site / "d/b.html", "<a href=../a.html>a</a>\n");
  WriteFile(site / "i.gif", "GIF89a");
  chmod(site.path().c_str(), 0755);
  NginxServer nginx(site.path());
  if (!nginx.ok()) GTEST_SKIP() << nginx.why();
  const std::string config = "LOCALPATH out\nURL http://127.0.0.1:" + std::to_string(nginx.port()) +
                             "/index.html\nMAXDEEP 5\nPAUSE 0\nIRO\nEXT HTML GIF\nCLIENT\nREVALIDATE\n";
  TempDir dir;
  WriteFile(dir / "t.trw", config);
  ASSERT_EQ(RunTrawler({.dir = dir.path()}).exitStatus, 0);
  const auto first = TreeOf(dir / "out");

  size_t before = nginx.AccessLog().size();
  ProcessResult second = RunTrawler({.dir = dir.path()});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  std::string requests = nginx.AccessLog().substr(before);
  EXPECT_EQ(requests.find("200 GET"), std::string::npos) << requests;
  EXPECT_NE(requests.find("304 GET /d/b.html"), std::string::npos) << requests;
  EXPECT_EQ(TreeOf(dir / "out"), first);

  // One page changes: only it travels, and the copy is what a fresh grab makes.
  WriteFile(site / "d/b.html", "<a href=../a.html>a</a> <a href=c.html>c</a>\n");
  WriteFile(site / "d/c.html", "new\n");
  // A later date than the first copy's: dates have whole seconds.
  fs::last_write_time(site / "d/b.html", fs::last_write_time(site / "index.html") + std::chrono::seconds(10));
  before = nginx.AccessLog().size();
  ASSERT_EQ(RunTrawler({.dir = dir.path()}).exitStatus, 0);
  requests = nginx.AccessLog().substr(before);
  for (const char* changed : {"200 GET /d/b.html", "200 GET /d/c.html"})
    EXPECT_NE(requests.find(changed), std::string::npos) << requests;
  for (const char* kept : {"304 GET /index.html", "304 GET /a.html", "304 GET /i.gif"})
    EXPECT_NE(requests.find(kept), std::string::npos) << requests;
  TempDir fresh;
  WriteFile(fresh / "t.trw", config);
  ASSERT_EQ(RunTrawler({.dir = fresh.path()}).exitStatus, 0);
  EXPECT_EQ(TreeOf(dir / "out"), TreeOf(fresh / "out"));
}

}  // namespace
}  // namespace trawler::testkit
