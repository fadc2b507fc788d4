// Redirects followed against real servers: nginx answering with its own
// `return`, over http and from http to https, and the scripted loopback server
// for exact Location values. The copy stays whole: a page that links a
// redirecting URL opens the target's copy from disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/loopback_server.h"
#include "tests/nginx.h"
#include "tests/process.h"
#include "tests/test_certificates.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

namespace fs = std::filesystem;

std::string PercentDecoded(const std::string& link) {
  std::string decoded;
  for (size_t i = 0; i < link.size(); ++i) {
    if (link[i] == '%' && i + 2 < link.size() && std::isxdigit(static_cast<unsigned char>(link[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(link[i + 2]))) {
      decoded += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += link[i];
    }
  }
  return decoded;
}

// The link of a forwarding page's meta refresh, or "" when `page` is none.
std::string RefreshLink(const std::string& page) {
  static const std::regex kRefresh("<meta http-equiv=\"refresh\" content=\"0; url=([^\"]*)\">");
  std::smatch match;
  return std::regex_search(page, match, kRefresh) ? match[1].str() : "";
}

// Where a browser lands when it opens the relative `link` of the local file
// `from`: forwarding pages are followed, symbolic links by the file system.
// "" when the link leads to no file.
std::string Land(const std::string& from, const std::string& link) {
  fs::path file = fs::path(from).parent_path() / PercentDecoded(link.substr(0, link.find('#')));
  for (int hop = 0; hop < 8; ++hop) {
    if (!fs::is_regular_file(file)) return "";
    const std::string next = RefreshLink(ReadFile(file));
    if (next.empty()) return file.lexically_normal();
    file = file.parent_path() / PercentDecoded(next);
  }
  return "";
}

// The links of a stored page that point into the copy (no scheme, not only a fragment).
std::vector<std::string> LocalLinks(const std::string& page) {
  static const std::regex kLink("(?:href|src|background)=\"([^\"]*)\"", std::regex::icase);
  static const std::regex kScheme("^[A-Za-z][A-Za-z0-9+.-]*:");
  std::vector<std::string> links;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), kLink); it != std::sregex_iterator(); ++it) {
    const std::string link = (*it)[1].str();
    if (!link.empty() && link[0] != '#' && !std::regex_search(link, kScheme)) links.push_back(link);
  }
  return links;
}

// A docroot the nginx worker can read.
struct Docroot : TempDir {
  Docroot() { chmod(path().c_str(), 0755); }
  void Put(const std::string& name, const std::string& content) const {
    fs::create_directories(fs::path(*this / name).parent_path());
    WriteFile(*this / name, content);
  }
};

std::string Page(const std::string& body) { return "<html><body>" + body + "</body></html>\n"; }

// Redirects made by nginx's `return`: relative targets go out as absolute
// URLs with the port of the request.
const std::string kRedirects =
    "    location = /s301.html { return 301 /t301.html; }\n"
    "    location = /s302.html { return 302 /deep/t302.html; }\n"
    "    location = /deep/s307.html { return 307 /t307.html; }\n"
    "    location = /s308.html { return 308 \"/t 308.html\"; }\n"
    "    location = /query.html { return 302 /tq.html?x=1; }\n"
    "    location = /old.gif { return 301 /img/new.gif; }\n"
    "    location = /a.html { return 301 /b.html; }\n"
    "    location = /b.html { return 302 /c.html; }\n"
    "    location = /c.html { return 301 /d.html; }\n"
    "    location = /x.html { return 301 /y.html; }\n"
    "    location = /y.html { return 301 /x.html; }\n"
    "    location = /self.html { return 302 /self.html; }\n"
    "    location = /away.html { return 301 http://localhost:$server_port/elsewhere.html; }\n"
    "    location = /archive.html { return 301 /elsewhere.zip; }\n"
    "    location = /members.html { return 301 /private/elsewhere.html; }\n";

struct Redirect {
  int status;
  std::string from, to;  // paths of the URLs below the root
  std::string stored;    // the target's local name below the host's directory
  std::string stubLink;  // the link the stub at `from` (its local name too) holds
  std::string served;    // the target's file in the docroot
};

// Each status, and targets whose local names need care in a link.
const std::vector<Redirect> kFollowed = {
    {301, "s301.html", "t301.html", "t301.html", "t301.html", "t301.html"},
    {302, "s302.html", "deep/t302.html", "deep/t302.html", "deep/t302.html", "deep/t302.html"},
    {307, "deep/s307.html", "t307.html", "t307.html", "../t307.html", "t307.html"},
    // The blank nginx sends is escaped in the request; the escape is part of
    // the stored name, so the stub's link escapes its "%" in turn.
    {308, "s308.html", "t%20308.html", "t%20308.html", "t%2520308.html", "t 308.html"},
    // A query is not part of the local name.
    {302, "query.html", "tq.html?x=1", "tq.html", "tq.html", "tq.html"},
};

class NginxRedirects : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Redirect& r : kFollowed) site.Put(r.served, Page("target of " + std::to_string(r.status)));
    site.Put("img/new.gif", "GIF89a-new");
    site.Put("d.html", Page("end of the chain"));
    site.Put("guide/index.html", Page("the guide"));
    site.Put("elsewhere.html", Page("only reached through localhost"));
    site.Put("elsewhere.zip", "PK");
    site.Put("private/elsewhere.html", Page("denied"));
    site.Put("index.html",
             Page("<a href=\"t301.html\">0</a> <a href=\"s301.html\">1</a> <a href=\"s302.html\">2</a> <a "
                  "href=\"deep/s307.html\">7</a> <a href=\"s308.html\">8</a> <a href=\"query.html\">q</a> <img "
                  "src=\"old.gif\"> "
                  "<a href=\"a.html\">chain</a> <a href=\"guide\">guide</a>"));
    if (!nginx.ok()) GTEST_SKIP() << nginx.why();
    base = "http://127.0.0.1:" + std::to_string(nginx.port());
  }

  ProcessResult Grab(const std::string& urls, const std::string& extra) {
    return RunTrawler(
        {.dir = run.path(),
         .config = "LOCALPATH out\nURL " + urls + "\nMAXDEEP 3\nPAUSE 0\nIRO\nEXT HTML GIF\nCLIENT\n" + extra});
  }
  std::string Local(const std::string& name) const { return run / ("out/127.0.0.1/" + name); }

  Docroot site;
  NginxServer nginx{site.path(), kRedirects};
  TempDir run;
  std::string base;
};

TEST_F(NginxRedirects, EachStatusIsFollowedAndTheLinkingPageOpensTheTarget) {
  const ProcessResult r = Grab(base + "/index.html", "REDIRECTS 5\nLOG stored.log %u from %p\\n\n");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(FileExists(run / "Trawler.LoG")) << ReadFile(run / "Trawler.LoG");
  const std::string index = ReadFile(Local("index.html"));
  for (const Redirect& redirect : kFollowed) {
    SCOPED_TRACE(redirect.from);
    EXPECT_NE(r.out.find("Redirected (" + std::to_string(redirect.status) + ") to " + base + "/" + redirect.to + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(Local(redirect.stored)), ReadFile(site / redirect.served));
    EXPECT_EQ(RefreshLink(ReadFile(Local(redirect.from))), redirect.stubLink);
    EXPECT_NE(index.find("\"" + redirect.from + "\""), std::string::npos) << index;
    EXPECT_EQ(Land(Local("index.html"), redirect.from), fs::path(Local(redirect.stored)).lexically_normal());
  }

  // An image's stub is a relative symbolic link: the copy can be moved whole.
  ASSERT_TRUE(fs::is_symlink(Local("old.gif")));
  EXPECT_EQ(fs::read_symlink(Local("old.gif")), "img/new.gif");
  EXPECT_EQ(ReadFile(Local("old.gif")), "GIF89a-new");
  EXPECT_NE(index.find("src=\"old.gif\""), std::string::npos) << index;

  // a -> b -> c -> d: each stub leads to the next, the page's link to the end.
  EXPECT_EQ(CountOccurrences(r.out, "Redirected ("), kFollowed.size() + 1 + 3 + 1) << r.out;
  EXPECT_EQ(RefreshLink(ReadFile(Local("a.html"))), "b.html");
  EXPECT_EQ(RefreshLink(ReadFile(Local("b.html"))), "c.html");
  EXPECT_EQ(Land(Local("index.html"), "a.html"), Local("d.html"));
  EXPECT_EQ(ReadFile(Local("d.html")), ReadFile(site / "d.html"));
  // A target counts as found in the page that redirected to it.
  const std::string stored = ReadFile(run / "stored.log");
  EXPECT_NE(stored.find(base + "/d.html from " + base + "/c.html\r\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find(base + "/img/new.gif from " + base + "/old.gif\r\n"), std::string::npos) << stored;

  // nginx sends /guide to /guide/: the page links a directory, no stub can stand there.
  EXPECT_NE(r.out.find("Redirected (301) to " + base +
                       "/guide/\n(no stub: out/127.0.0.1/guide is the directory of the target)\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::is_directory(Local("guide")));
  EXPECT_EQ(ReadFile(Local("guide/index.html")), ReadFile(site / "guide/index.html"));

  // Each target was asked once (t301.html is also linked directly), each redirecting URL once.
  const std::string log = nginx.AccessLog();
  for (const char* line : {"301 GET /s301.html", "200 GET /t301.html", "308 GET /s308.html", "200 GET /t%20308.html",
                           "301 GET /old.gif", "200 GET /img/new.gif", "301 GET /c.html", "200 GET /d.html"})
    EXPECT_EQ(CountOccurrences(log, std::string(line) + " HTTP/1.0\n"), 1u) << line << "\n" << log;
}

TEST_F(NginxRedirects, HopsLoopsAndRefusedTargetsAreNotFollowed) {
  std::string urls;
  for (const char* path : {"a.html", "x.html", "self.html", "away.html", "archive.html", "members.html"})
    urls += base + "/" + path + " ";
  // A second pass retries what failed: a redirect not followed is done all the same.
  const ProcessResult r = Grab(urls, "REDIRECTS 2\nMAXTRIES 2\nDENY http://127.0.0.1/private/\n");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Grab complete"), std::string::npos) << r.out;
  const std::string errors = ReadFile(run / "Trawler.LoG");
  const std::string log = nginx.AccessLog();

  // a -> b -> c are two hops; c -> d would be the third.
  EXPECT_NE(r.out.find("! Too many redirects (more than 2): " + base + "/d.html\n"), std::string::npos) << r.out;
  EXPECT_NE(errors.find("! Too many redirects: " + base + "/c.html\n\tlast to: " + base + "/d.html"), std::string::npos)
      << errors;
  EXPECT_EQ(log.find("GET /d.html"), std::string::npos) << log;
  EXPECT_FALSE(FileExists(Local("c.html")));

  // x -> y -> x, and a page that redirects to itself.
  EXPECT_NE(r.out.find("! Redirect loop: " + base + "/x.html leads back here\n"), std::string::npos) << r.out;
  EXPECT_NE(errors.find("! Redirect loop: " + base + "/y.html\n\tredirected to: " + base + "/x.html"),
            std::string::npos)
      << errors;
  EXPECT_NE(r.out.find("! Redirect loop: " + base + "/self.html leads back here\n"), std::string::npos) << r.out;
  EXPECT_NE(errors.find("! Redirect loop: " + base + "/self.html\n\tredirected to: " + base + "/self.html"),
            std::string::npos)
      << errors;

  // Targets that the rules of a link refuse are never asked.
  const struct {
    std::string from, location, reason;
  } refused[] = {
      {"away.html", "http://localhost:" + std::to_string(nginx.port()) + "/elsewhere.html", "the site rules"},
      {"archive.html", base + "/elsewhere.zip", "MASK or EXTENSIONS"},
      {"members.html", base + "/private/elsewhere.html", "DENY or robots.txt"},
  };
  for (const auto& target : refused) {
    SCOPED_TRACE(target.from);
    EXPECT_NE(r.out.find("! Redirect (301) not followed: " + target.reason + "\n"), std::string::npos) << r.out;
    // The moved entry names the URL without its port, as when redirects are not followed.
    EXPECT_NE(errors.find("http://127.0.0.1/" + target.from + " is moved permanently to:\n" + target.location +
                          "\nnot followed: " + target.reason + "\n"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(Local(target.from)));
  }
  EXPECT_EQ(log.find("elsewhere"), std::string::npos) << log;
  EXPECT_EQ(r.out.find("Connect: localhost"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(run / "out/localhost"));

  // No redirecting URL was asked again, in this pass or the next.
  for (const char* path : {"/c.html", "/x.html", "/y.html", "/self.html", "/away.html", "/archive.html"})
    EXPECT_EQ(CountOccurrences(log, std::string("GET ") + path + " "), 1u) << path << "\n" << log;
}

TEST_F(NginxRedirects, WithoutRedirectsAMoveIsLoggedAndNotFollowed) {
  const ProcessResult r = Grab(base + "/s301.html " + base + "/s302.html " + base + "/deep/s307.html", "");
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Redirected"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("! Redirect"), std::string::npos) << r.out;
  const std::string errors = ReadFile(run / "Trawler.LoG");
  EXPECT_NE(errors.find("http://127.0.0.1/s301.html is moved permanently to:\n" + base + "/t301.html\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("http://127.0.0.1/s302.html is moved temporarily to:\n" + base + "/deep/t302.html\n"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(fs::exists(Local("s301.html")));
  EXPECT_FALSE(fs::exists(Local("t301.html")));
  // A 307 is an answer like any other: its body is stored.
  EXPECT_NE(ReadFile(Local("deep/s307.html")).find("307 Temporary Redirect"), std::string::npos);
  const std::string log = nginx.AccessLog();
  EXPECT_EQ(log.find("GET /t30"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /deep/t302"), std::string::npos) << log;
}

// The redirect is remembered in the META file: an update run asks the target
// conditionally and keeps the stub, a continue run does not ask the
// redirecting URL at all.
TEST_F(NginxRedirects, TheRedirectIsRememberedAcrossRuns) {
  Docroot moved;
  moved.Put("new.html", Page("new page"));
  moved.Put("new.txt", "new text");
  NginxServer server(moved.path(),
                     "    location = /old.html { return 301 /new.html; }\n"
                     "    location = /old.txt { return 301 /new.txt; }\n");
  if (!server.ok()) GTEST_SKIP() << server.why();
  const std::string at = "http://127.0.0.1:" + std::to_string(server.port());
  WriteFile(run / "t.trw", "LOCALPATH out\nURL " + at + "/old.html " + at + "/old.txt\nPAUSE 0\nIRO\nEXT HTML TXT\n" +
                               "REDIRECTS 5\n");
  const auto expectCopyWhole = [&] {
    EXPECT_EQ(RefreshLink(ReadFile(Local("old.html"))), "new.html");
    EXPECT_EQ(ReadFile(Local("new.html")), ReadFile(moved / "new.html"));
    EXPECT_TRUE(fs::is_symlink(Local("old.txt")));
    EXPECT_EQ(ReadFile(Local("old.txt")), "new text");
  };

  const ProcessResult first = RunTrawler({.dir = run.path()});
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  expectCopyWhole();
  const std::string meta = ReadFile(run / "out/Meta.Dat");
  for (const char* name : {"html", "txt"}) {
    EXPECT_NE(meta.find("\r\n" + at + "/old." + name + "\t#\t" + at + "/new." + name + "\r\n"), std::string::npos)
        << meta;
    EXPECT_NE(meta.find("\r\n" + at + "/new." + name + "\t"), std::string::npos) << meta;
  }

  // Pages named as HTML are always asked anew; the text is asked with its date.
  const ProcessResult update = RunTrawler({.dir = run.path()});
  ASSERT_EQ(update.exitStatus, 0) << update.out << update.err;
  EXPECT_EQ(CountOccurrences(update.out, "Not modified, skip.\n"), 1u) << update.out;
  const std::string log = server.AccessLog();
  EXPECT_EQ(CountOccurrences(log, "304 GET /new.txt HTTP/1.0\n"), 1u) << log;
  EXPECT_EQ(CountOccurrences(log, "301 GET /old.txt HTTP/1.0\n"), 2u) << log;
  expectCopyWhole();
  EXPECT_EQ(ReadFile(run / "out/Meta.Dat"), meta);

  // A check run asks again and leaves the copy as it is.
  const ProcessResult check = RunTrawler({.dir = run.path(), .args = {"t.trw", "-i", "-c"}});
  ASSERT_EQ(check.exitStatus, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("Redirected (301) to " + at + "/new.txt\n"), std::string::npos) << check.out;
  expectCopyWhole();
  EXPECT_EQ(ReadFile(run / "out/Meta.Dat"), meta);
  const std::string checked = server.AccessLog();

  const ProcessResult resumed = RunTrawler({.dir = run.path(), .args = {"t.trw", "-i", "-o"}});
  ASSERT_EQ(resumed.exitStatus, 0) << resumed.out << resumed.err;
  EXPECT_EQ(server.AccessLog(), checked);
  EXPECT_EQ(resumed.out.find("File: /old."), std::string::npos) << resumed.out;
  expectCopyWhole();
  EXPECT_EQ(ReadFile(run / "out/Meta.Dat"), meta);
}

// A URL that stops redirecting replaces its stub with its own copy and loses
// the remembered target; the target's copy is not written through the link.
TEST_F(NginxRedirects, ARedirectThatEndsGivesWayToTheDocument) {
  Docroot moving;
  moving.Put("img/new.gif", "GIF89a-new");
  moving.Put("old.gif", "GIF89a-old");
  moving.Put("old.html", Page("old page"));
  moving.Put("new.html", Page("new page"));
  moving.Put("moved", "");
  NginxServer server(moving.path(),
                     "    location = /old.gif { if (-f $document_root/moved) { return 301 /img/new.gif; } }\n"
                     "    location = /old.html { if (-f $document_root/moved) { return 302 /new.html; } }\n");
  if (!server.ok()) GTEST_SKIP() << server.why();
  const std::string at = "http://127.0.0.1:" + std::to_string(server.port());
  WriteFile(run / "t.trw",
            "LOCALPATH out\nURL " + at + "/old.gif " + at + "/old.html\nPAUSE 0\nIRO\nEXT HTML GIF\nREDIRECTS 5\n");

  const ProcessResult moved = RunTrawler({.dir = run.path()});
  ASSERT_EQ(moved.exitStatus, 0) << moved.out << moved.err;
  ASSERT_TRUE(fs::is_symlink(Local("old.gif")));
  ASSERT_EQ(RefreshLink(ReadFile(Local("old.html"))), "new.html");
  EXPECT_NE(ReadFile(run / "out/Meta.Dat").find(at + "/old.gif\t#\t" + at + "/img/new.gif\r\n"), std::string::npos);

  fs::remove(moving / "moved");
  const ProcessResult back = RunTrawler({.dir = run.path()});
  ASSERT_EQ(back.exitStatus, 0) << back.out << back.err;
  EXPECT_FALSE(fs::is_symlink(Local("old.gif")));
  EXPECT_EQ(ReadFile(Local("old.gif")), "GIF89a-old");
  EXPECT_EQ(ReadFile(Local("img/new.gif")), "GIF89a-new");
  EXPECT_EQ(ReadFile(Local("old.html")), Page("old page"));
  EXPECT_EQ(ReadFile(Local("new.html")), Page("new page"));
  const std::string meta = ReadFile(run / "out/Meta.Dat");
  EXPECT_EQ(meta.find("\t#\t"), std::string::npos) << meta;
  EXPECT_EQ(CountOccurrences(meta, "/img/new.gif"), 1u) << meta;  // its own entry only
}

// http on one port answers every request with a redirect to https on another.
TEST(HttpToHttps, TheSiteIsMirroredUnderTheSameLocalNames) {
  TestCertificates certificates;
  if (!certificates.ok()) GTEST_SKIP() << "the openssl tool could not make the test certificates";
  Docroot site;
  NginxServer secure(site.path(), "", &certificates.localhost());
  if (!secure.ok()) GTEST_SKIP() << secure.why();
  const std::string https = "https://127.0.0.1:" + std::to_string(secure.port());
  NginxServer plain(site.path(), "    return 301 " + https + "$request_uri;\n");
  if (!plain.ok()) GTEST_SKIP() << plain.why();
  const std::string http = "http://127.0.0.1:" + std::to_string(plain.port());
  // Pages also link the http side absolutely: such a link is redirected too,
  // before its target is stored (light.html) or after (piers.html).
  site.Put("index.html", Page("<a href=\"guide/piers.html\">piers</a> <img src=\"img/boat.gif\">"));
  site.Put("guide/piers.html", Page("<a href=\"../index.html\">home</a> <a href=\"" + http +
                                    "/guide/light.html\">light</a> <img src=\"/img/boat.gif\">"));
  site.Put("guide/light.html",
           Page("<a href=\"" + http + "/guide/piers.html\">piers</a> <a href=\"../tides.txt\">tides</a>"));
  site.Put("tides.txt", "High water 06:12\n");
  site.Put("img/boat.gif", "GIF89a-boat");

  TempDir run;
  const ProcessResult r = RunTrawler({.dir = run.path(),
                                      .config = "LOCALPATH out\nURL " + http +
                                                "/\nMAXDEEP 3\nPAUSE 0\nIRO\nEXT HTML GIF TXT\nCLIENT\nCAFILE " +
                                                certificates.caFile() + "\nREDIRECTS 5\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Redirected (301) to " + https + "/\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Redirected (301) to " + https + "/guide/light.html\n"), std::string::npos) << r.out;
  EXPECT_FALSE(FileExists(run / "Trawler.LoG")) << ReadFile(run / "Trawler.LoG");

  const std::string copy = run / "out/127.0.0.1";
  EXPECT_EQ(ReadFile(copy + "/tides.txt"), ReadFile(site / "tides.txt"));
  EXPECT_EQ(ReadFile(copy + "/img/boat.gif"), ReadFile(site / "img/boat.gif"));
  // The target's own page stands at the start URL's local name, not a stub.
  EXPECT_EQ(RefreshLink(ReadFile(copy + "/index.html")), "");
  EXPECT_NE(ReadFile(copy + "/index.html").find("piers</a>"), std::string::npos);
  EXPECT_NE(ReadFile(copy + "/guide/piers.html").find("home</a>"), std::string::npos);
  EXPECT_NE(ReadFile(copy + "/guide/light.html").find("tides</a>"), std::string::npos);
  size_t pages = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run / "out")) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    const std::string page = ReadFile(entry.path());
    EXPECT_EQ(RefreshLink(page), "") << entry.path();
    for (const std::string& link : LocalLinks(page))
      EXPECT_NE(Land(entry.path(), link), "") << entry.path() << " links " << link;
  }
  EXPECT_EQ(pages, 3u);
  EXPECT_NE(ReadFile(run / "out/Meta.Dat").find("\r\n" + http + "/\t#\t" + https + "/\r\n"), std::string::npos)
      << ReadFile(run / "out/Meta.Dat");
  EXPECT_EQ(plain.AccessLog(),
            "301 GET / HTTP/1.0\n301 GET /guide/light.html HTTP/1.0\n301 GET /guide/piers.html HTTP/1.0\n");
  EXPECT_EQ(CountOccurrences(secure.AccessLog(), "GET /guide/piers.html "), 1u) << secure.AccessLog();
}

// Location values sent byte for byte by the scripted server: the page
// /dir/page.html answers 302 with the Location line of the case.
Script RedirectScript(const std::string& locationLine) {
  return {Send("HTTP/1.0 302 Found\r\n" + locationLine + "\r\nContent-Length: 0\r\n\r\n"), Close()};
}

Script PageScript() { return {Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html"}, Page("target"))), Close()}; }

std::string Url(const LoopbackServer& server, const std::string& host = "127.0.0.1") {
  return "http://" + host + ":" + std::to_string(server.port());
}

ProcessResult GrabPage(const LoopbackServer& server, const TempDir& run, const std::string& extra = "") {
  return RunTrawler({.dir = run.path(),
                     .config = "LOCALPATH out\nURL " + Url(server) +
                               "/dir/page.html\nPAUSE 0\nIRO\nEXT HTML\nTIMC 10\nTIMP 10\nREDIRECTS 5\n" + extra});
}

// The first line of a raw request, with its CR LF.
std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n") + 2); }

TEST(LoopbackRedirects, RelativeLocationsArriveAsTheRightRequests) {
  struct Case {
    std::string location;  // "OTHER" stands for the second server's port
    std::string requestLine;
    bool toOtherServer = false;
  } cases[] = {
      {"sub/x.html", "GET /dir/sub/x.html HTTP/1.0\r\n"},
      {"../y.html", "GET /y.html HTTP/1.0\r\n"},
      {"?q=1", "GET /dir/page.html?q=1 HTTP/1.0\r\n"},
      {"/a/./b/../c.html#part", "GET /a/c.html HTTP/1.0\r\n"},
      {"/caf\xC3\xA9 menu.html", "GET /caf%C3%A9%20menu.html HTTP/1.0\r\n"},
      {"//127.0.0.1:OTHER/z.html", "GET /z.html HTTP/1.0\r\n", true},
      {"HtTp://127.0.0.1:OTHER/z.html?a=b", "GET /z.html?a=b HTTP/1.0\r\n", true},
      {"\t /spaced.html \t", "GET /spaced.html HTTP/1.0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    LoopbackServer other({PageScript()});
    std::string location = c.location;
    if (const size_t at = location.find("OTHER"); at != std::string::npos)
      location.replace(at, 5, std::to_string(other.port()));
    LoopbackServer server({RedirectScript("Location: " + location), PageScript()});
    TempDir run;
    const ProcessResult r = GrabPage(server, run);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("! "), std::string::npos) << r.out;
    const LoopbackServer& asked = c.toOtherServer ? other : server;
    EXPECT_EQ(server.connections(), c.toOtherServer ? 1 : 2) << r.out;
    ASSERT_FALSE(asked.requests().empty()) << r.out;
    const std::string request = asked.requests().back();
    EXPECT_EQ(RequestLine(request), c.requestLine) << r.out;
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(asked.port()) + "\r\n"), std::string::npos)
        << request;
  }
}

TEST(LoopbackRedirects, HostileLocationsAreRefusedWithoutARequest) {
  struct Case {
    std::string locationLine;
    std::string logged;  // the value as the error log shows it
    std::string reason;
  } cases[] = {
      {"Location: javascript:alert(1)", "javascript:alert(1)", "is not an http or https URL"},
      {"Location: ftp://127.0.0.1/x", "ftp://127.0.0.1/x", "is not an http or https URL"},
      {"Location:", "", "is empty"},
      {"Location:    ", "", "is empty"},
      {"Location: /a\rb", "/a%0Db", "holds control characters"},  // the header line ends at LF only
      {"Location: /a\tb\x7F" + std::string(1, '\0') + "c", "/a%09b%7F%00c", "holds control characters"},
      {"Location: /" + std::string(1999, 'x'), "/" + std::string(1022, 'x') + "...", "is too long"},
      {"Location: http://", "http://", "is malformed"},
      {"Location: http://user:pw@127.0.0.1/x.html", "http://user:pw@127.0.0.1/x.html", "is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    LoopbackServer server({RedirectScript(c.locationLine), PageScript()});
    TempDir run;
    const ProcessResult r = GrabPage(server, run);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(server.connections(), 1) << r.out;
    EXPECT_NE(r.out.find("! Redirect (302) not followed: the location " + c.reason + "\n"), std::string::npos) << r.out;
    const std::string errors = ReadFile(run / "Trawler.LoG");
    EXPECT_NE(errors.find("http://127.0.0.1/dir/page.html is moved temporarily to:\n" + c.logged +
                          "\nnot followed: the location " + c.reason + "\n"),
              std::string::npos)
        << errors;
    for (const char raw : {'\t', '\x7F', '\0'}) EXPECT_EQ(errors.find(raw), std::string::npos) << int{raw};
    EXPECT_EQ(errors.find("/a\rb"), std::string::npos);
  }
}

// Credentials of a REALM go to its host only, even when that host redirects
// the request elsewhere.
TEST(LoopbackRedirects, RealmCredentialsDoNotFollowARedirectToAnotherHost) {
  LoopbackServer elsewhere({PageScript()});
  LoopbackServer members(
      {{Send(Answer("HTTP/1.0 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"Members\""}, "")), Close()},
       RedirectScript("Location: " + Url(elsewhere, "localhost") + "/landing.html")});
  TempDir run;
  const ProcessResult r =
      GrabPage(members, run,
               "SITELIST 127.0.0.1 localhost\nREALM 127.0.0.1 \"Members\" YWxpY2U6cHcx\n");  // alice:pw1
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Redirected (302) to " + Url(elsewhere, "localhost") + "/landing.html\n"), std::string::npos)
      << r.out;
  ASSERT_FALSE(members.requests().empty());
  EXPECT_NE(members.requests().back().find("\r\nAuthorization: Basic YWxpY2U6cHcx\r\n"), std::string::npos)
      << members.requests().back();
  ASSERT_EQ(elsewhere.requests().size(), 1u) << r.out;
  EXPECT_EQ(RequestLine(elsewhere.requests()[0]), "GET /landing.html HTTP/1.0\r\n");
  EXPECT_EQ(elsewhere.requests()[0].find("uthorization"), std::string::npos) << elsewhere.requests()[0];
  EXPECT_EQ(ReadFile(run / "out/localhost/landing.html"), Page("target"));
  EXPECT_EQ(Land(run / "out/127.0.0.1/dir/page.html", "page.html"), run / "out/localhost/landing.html");
}

}  // namespace
}  // namespace trawler::testkit
