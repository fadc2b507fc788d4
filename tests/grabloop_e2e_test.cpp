// The grab loop of the Trawler program against a scripted server: the realm
// retry, the pause texts, and the outcomes of one document.
#include <gtest/gtest.h>

#include "tests/loopback_server.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

// Drives the Trawler program against a server that plays prepared scripts, then checks the
// requests it received along with the output, log and stored files. Where several scripts are
// given, they are consumed one per connection, so their order has to match the order in which
// Trawler asks. The tests cover the answer to an authorization challenge, a check that stores
// nothing, continue mode, and requests sent ahead. This challenge, for the realm "Members", is
// shared by the two authorization tests.
const std::string kChallenge = Answer("HTTP/1.0 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"Members\""}, "");

TEST(GrabLoop, RealmRetrySendsTheMatchingCredentials) {
  // The first connection is challenged and the second gets the document, so the stored "secret"
  // shows that the retry took place.
  LoopbackServer server({{Send(kChallenge), Close()}, {Send(Answer("HTTP/1.0 200 OK", {}, "secret")), Close()}});
  TempDir dir;
  const std::string host = "127.0.0.1";
  ProcessResult r = RunTrawler({.dir = dir.path(),
                                .config = "URL http://" + host + ":" + std::to_string(server.port()) +
                                          "/p.html\nPAUSE 0\nIRO\nEXT HTM\nREALM other.host \"x\" b3RoZXI=\n"
                                          "REALM 127.0.0.1 \"Members\" bWU6cHc=\n"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  // Stops the test here on a wrong count, because the next lines index both requests.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].find("Authorization"), std::string::npos);  // the first entry names another host
  EXPECT_NE(server.requests()[1].find("\r\nAuthorization: Basic bWU6cHc=\r\n\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "grabbed/127.0.0.1/p.html"), "secret");
  // The credentials must reach the server but appear neither on the console nor in the log, as
  // base64 can be decoded by whoever reads them.
  EXPECT_EQ(r.out.find("bWU6cHc="), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "Trawler.LoG").find("bWU6cHc="), std::string::npos);
}

// Covers two ways to fail. Without a REALM entry there is nothing to retry with, so a single
// request is made and the log suggests the line to add. With an entry for the host, the
// credentials are sent once, and a second 401 ends the attempts.
TEST(GrabLoop, UnknownRealmAndRepeatedChallengeFail) {
  LoopbackServer unknown({{Send(kChallenge), Close()}});
  TempDir dir;
  ProcessResult r = RunTrawler({.dir = dir.path(),
                                .config = "URL http://127.0.0.1:" + std::to_string(unknown.port()) +
                                          "/p.html\nNICE 1\nPAUSE 0\nIRO\nEXT HTM\n"});
  EXPECT_EQ(r.err, "! Not defined realm: \"Members\"\n");
  EXPECT_NE(r.out.find("Resp: 401 Unauthorized\n! Authorization failed\n"), std::string::npos) << r.out;
  EXPECT_EQ(unknown.requests().size(), 1u);
  EXPECT_NE(ReadFile(dir / "Trawler.LoG")
                .find("! Authorization failed: http://127.0.0.1/p.html\nTry insert into your config file: REALM "
                      "127.0.0.1 \"Members\" \n"),
            std::string::npos);

  // The one script serves both connections, so the retry meets the same challenge again.
  LoopbackServer twice({{Send(kChallenge), Close()}});
  TempDir dir2;
  ProcessResult r2 = RunTrawler({.dir = dir2.path(),
                                 .config = "URL http://127.0.0.1:" + std::to_string(twice.port()) +
                                           "/p.html\nPAUSE 0\nIRO\nEXT HTM\nREALM 127.0.0.1 \"\" d3Jvbmc=\n"});
  EXPECT_EQ(r2.err, "");  // the second challenge ends the attempts without the realm message
  EXPECT_EQ(twice.requests().size(), 2u);
  EXPECT_NE(r2.out.find("! Authorization failed\n"), std::string::npos);
}

TEST(GrabLoop, PauseTextsAndChangeList) {
  LoopbackServer server({{Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/plain"}, "x")), Close()}});
  TempDir dir;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/n.txt";
  ProcessResult r = RunTrawler(
      {.dir = dir.path(), .config = "URL " + url + "\nPAUSE 10\nIRO\nEXT HTM\n", .args = {"t.trw", "-i", "-c"}});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  // The carriage return and four spaces overwrite the four letters of "Zzzz", which clears the
  // pause text from the terminal line.
  EXPECT_NE(r.out.find("Resp: 200 OK\nZzzz\r    \n\n"), std::string::npos) << r.out;
  // In this check run the URL of the fetched document goes to the change list, port included,
  // while no local copy is made.
  EXPECT_EQ(ReadFile(dir / "trawl.chg"), url + "\r\n");
  EXPECT_FALSE(FileExists(dir / "grabbed/127.0.0.1/n.txt"));
}

TEST(GrabLoop, ContinueModeSkipsDatedDocuments) {
  LoopbackServer server({{Send(Answer("HTTP/1.0 200 OK", {}, "new")), Close()}});
  TempDir dir;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // A number after the tab dates a document and "#" marks it as undated. The config's URL names
  // old.txt alone, so a request for undated.txt can only stem from this file.
  WriteFile(dir / "m.dat", ";\r\n" + base + "/old.txt\t784111777\r\n" + base + "/undated.txt\t#\r\n");
  ProcessResult r = RunTrawler({.dir = dir.path(),
                                .config = "URL " + base + "/old.txt\nMETA m.dat\nPAUSE 0\nIRO\nEXT HTM\n",
                                .args = {"t.trw", "-i", "-o"}});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  // One request in total: old.txt is skipped for its date even though the config lists it.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].substr(0, 21), "GET /undated.txt HTTP");
  EXPECT_EQ(ReadFile(dir / "grabbed/127.0.0.1/undated.txt"), "new");
}

// The next document's request goes out while the current page is scanned
// (no pause): the server must see the same requests in the same order as with
// a pause, one connection each, and the stored pages must be the same.
TEST(GrabLoop, RequestsSentAheadChangeNothingTheServerOrTheCopySees) {
  // The order of these links sets the order of the requests after a.html: b.html, c.gif, d.txt.
  // The scripts below follow it.
  const std::string page = "<a href=b.html>b</a> <img src=c.gif> <a href=d.txt>d</a>";
  // Does one complete grab with the given pause. It returns the stored files as one string and
  // hands back the requests and the connection count through its reference parameters.
  auto run = [&](const std::string& pause, std::vector<std::string>& requests, int& connections) {
    LoopbackServer server({{Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html"}, page)), Close()},
                           {Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html"}, "<a href=a.html>")), Close()},
                           {Send(Answer("HTTP/1.0 200 OK", {"Content-Type: image/gif"}, "GIF89a")), Close()},
                           {Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/plain"}, "text")), Close()}});
    TempDir dir;
    ProcessResult r = RunTrawler({.dir = dir.path(),
                                  .config = "URL http://127.0.0.1:" + std::to_string(server.port()) +
                                            "/a.html\nPAUSE " + pause + "\nMAXDEEP 5\nIRO\nEXT HTML GIF TXT\n"});
    // EXPECT rather than ASSERT, since ASSERT returns without a value and would not compile in a
    // lambda that returns a string.
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    const std::string port = std::to_string(server.port());
    requests = server.requests();
    // Each run has a server with its own port, so the number is replaced to make the two request
    // lists comparable. Just the first occurrence is replaced, and a request without the port
    // would make replace() throw.
    for (std::string& request : requests) request.replace(request.find(port), port.size(), "PORT");
    connections = server.connections();
    // Joined in a fixed order with "|" after each file, so a difference can be traced to one
    // document.
    std::string tree;
    for (const char* name : {"a.html", "b.html", "c.gif", "d.txt"})
      tree += ReadFile(dir / ("grabbed/127.0.0.1/" + std::string(name))) + "|";
    return tree;
  };
  std::vector<std::string> ahead, paused;
  int aheadConnections = 0, pausedConnections = 0;
  const std::string aheadTree = run("0", ahead, aheadConnections);
  const std::string pausedTree = run("1", paused, pausedConnections);
  // One connection for each of the four documents. The link from b.html back to a.html must not
  // cause a fifth.
  EXPECT_EQ(aheadConnections, 4);
  EXPECT_EQ(pausedConnections, 4);
  // Guards the index 3 used below.
  ASSERT_EQ(ahead.size(), 4u);
  EXPECT_EQ(ahead, paused);
  EXPECT_EQ(ahead[3].substr(0, 15), "GET /d.txt HTTP");
  EXPECT_EQ(aheadTree, pausedTree);
  EXPECT_EQ(aheadTree,
            "<a href=/127.0.0.1/b.html>b</a> <img src=/127.0.0.1/c.gif> <a href=/127.0.0.1/d.txt>d</a>|"
            "<a href=/127.0.0.1/a.html>|GIF89a|text|");
}

}  // namespace
}  // namespace trawler::testkit
