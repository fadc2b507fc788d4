/*
 * Checks how robots.txt text becomes disallowed paths, URL patterns and answers for a host. The
 * first tests hand text straight to the parser. Those on the Robots fixture drive a RobotsRegistry
 * through fetch callbacks that write to, or remove, the temporary file they are given and return a
 * chosen result, so they need no network. The last ones build on that fixture and run a real fetch
 * against a loopback server. The registry, deny list, streams and list of fetched names are
 * fixture members, so several calls within a test add up, while each test starts with new ones.
 */
#include "http/robots.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <stdexcept>

#include "base/kinds.h"
#include "http/fetch.h"
#include "tests/fetch_fixture.h"
#include "tests/loopback_server.h"
#include "tests/process.h"

namespace trawler {
namespace {

using Paths = std::vector<std::string>;

// Runs each text through the parser twice, whole and byte by byte, and expects the same paths in
// file order both times. A row pins one reading rule, so a changed rule shows up under that row's
// name.
TEST(DisallowedPaths, RecordsAndLines) {
  struct Case {
    const char* name;
    std::string text;
    // Empty when nothing is disallowed, which covers both a text without rules and one whose rules
    // are for other robots.
    Paths expected;
  } cases[] = {
      {"comment after the path", "User-agent: *\nDisallow: /cgi-bin/ # comment\n", {"/cgi-bin/"}},
      {"lower case, no blank", "User-agent: *\ndisallow:/private\n", {"/private"}},
      {"empty values add nothing", "User-agent: *\nDisallow:\nDisallow:   \t\nDisallow: # whole site? no\n", {}},
      {"leading blanks", "  \t# note\nUser-agent: *\n   Disallow: /a\n\t# x\n \tDisallow: /b\n", {"/a", "/b"}},
      {"last line without line end", "User-agent: *\nDisallow: /x\nDisallow: /last", {"/x", "/last"}},
      {"path ends at white space or #",
       "User-agent: *\nDisallow: /a b\nDisallow: /c#d\nDisallow:\t/e\tf\n",
       {"/a", "/c", "/e"}},
      {"CR LF, blank lines inside a record", "User-agent: *\r\nDisallow: /a\r\n\r\nDisallow: /b\r\n", {"/a", "/b"}},
      {"a record for us wins over *",
       "User-agent: *\nDisallow: /all\n\nUser-agent: trawler2/1.5\nDisallow: /ours\n\nUser-agent: *\nDisallow: /all2\n",
       {"/ours"}},
      {"a record for us without Disallow leaves nothing",
       "User-agent: *\nDisallow: /all\nUser-agent: TRAWLER\nAllow: /\n",
       {}},
      {"records for us are joined in file order",
       "User-agent: Trawler\nDisallow: /1\nUser-agent: *\nDisallow: /x\nUser-agent: TrawlerX\nDisallow: /2\n",
       {"/1", "/2"}},
      {"records for * are joined in file order",
       "User-agent: *\nDisallow: /1\nUser-agent: Other\nDisallow: /x\nUser-agent: *\nDisallow: /2\n",
       {"/1", "/2"}},
      {"another robot's record is ignored",
       "User-agent: BadBot\nDisallow: /\nUser-agent: *\nDisallow: /tmp\n",
       {"/tmp"}},
      {"only another robot's record", "User-agent: BadBot\nDisallow: /\n", {}},
      {"two User-agent lines in one record",
       "User-agent: BadBot\nUser-agent: Trawler\nDisallow: /x\nUser-agent: *\nDisallow: /y\n",
       {"/x"}},
      {"a User-agent line after a rule starts a record",
       "User-agent: Trawler\nDisallow: /a\nUser-agent: Other\nDisallow: /b\n",
       {"/a"}},
      {"several tokens on one line", "User-agent: BadBot trawler/2 # us\nDisallow: /x\n", {"/x"}},
      {"tokens end at #", "User-agent: Bad #Trawler *\nDisallow: /x\n", {}},
      {"a token must begin with Trawler", "User-agent: MyTrawler Trawl\nDisallow: /x\n", {}},
      {"no blank after the colon", "User-agent:*\nDisallow:/x\n", {"/x"}},
      {"lines before any User-agent", "Disallow: /early\nUser-agent: *\nDisallow: /late\n", {"/late"}},
      {"other fields do not end the User-agent lines",
       "User-agent: Trawler\nCrawl-delay: 5\nUser-agent: Other\nDisallow: /both\n",
       {"/both"}},
      {"Allow ends the User-agent lines", "User-agent: Other\nAllow: /\nUser-agent: *\nDisallow: /z\n", {"/z"}},
      {"field names need their colon",
       "User-agent: *\nDisallow /a\nDisallowed: /b\nuser-agent : Other\nDisallow: /c\n",
       {"/c"}},
      {"empty text", "", {}},
  };
  // The checks in the loop are EXPECT, not ASSERT, so one failing row does not hide the rows after
  // it.
  for (const Case& c : cases) {
    EXPECT_EQ(DisallowedPaths(c.text), c.expected) << c.name;
    // Fed one byte at a time, the reader sees the same lines.
    RobotsReader reader;
    // The view points at the loop variable and is dead after the call, so the reader must not keep
    // views into its input between calls.
    for (char byte : c.text) reader.Feed(std::string_view(&byte, 1));
    // Finish has to deliver a last line that has no line feed: "Disallow: /last" at the end of a
    // text still gives "/last".
    EXPECT_EQ(reader.Finish(), c.expected) << c.name << " (byte by byte)";
  }
}

// The limit counts the characters of a line without its line feed. Longer lines are split, not
// dropped, and each piece is then parsed as if it stood on a line of its own.
TEST(DisallowedPaths, LongLinesAreReadInPiecesOf1023) {
  const size_t max = kRobotsLineMax;
  // A 3000-character Disallow line: its first piece gives the path, the rest are lines of their own.
  std::string longLine = "Disallow: /" + std::string(3000 - 11, 'a');
  // "Disallow: /" takes 11 characters, so the first piece has room for 1012 of the letters and the
  // path is 1013 characters long. The 1977 letters left over form pieces without a field name and
  // add no path.
  EXPECT_EQ(DisallowedPaths("User-agent: *\n" + longLine + "\n"), Paths{"/" + std::string(max - 11, 'a')});
  // What follows the first 1023 characters is read as a new line.
  std::string comment = "#" + std::string(max - 1, 'c');
  // The comment fills the first piece exactly. Were the line read as a whole, the Disallow would
  // belong to the comment and no path would come out.
  EXPECT_EQ(DisallowedPaths("User-agent: *\n" + comment + "Disallow: /cut\n"), Paths{"/cut"});
  // A line of exactly 1023 characters and its line feed are one line.
  std::string exact = "Disallow: /" + std::string(max - 11, 'b');
  // The expected list stands in parentheses because the preprocessor would otherwise split the
  // macro's arguments at the comma inside the braces.
  EXPECT_EQ(DisallowedPaths("User-agent: *\n" + exact + "\nDisallow: /next"),
            (Paths{"/" + std::string(max - 11, 'b'), "/next"}));
}

// The pattern is always http, keeps the host's case and puts the star right after the path, so it
// covers whatever begins with that path.
TEST(RobotsPattern, HostPathAndStar) {
  EXPECT_EQ(RobotsPattern("www.example.com", "/cgi-bin/"), "http://www.example.com/cgi-bin/*");
  EXPECT_EQ(RobotsPattern("Host", "/"), "http://Host/*");
}

// Lists a directory without "." and "..", in whatever order readdir gives. The tests use it to see
// that no temporary file stays behind. A directory that cannot be opened gives an empty list as
// well.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Points $TMPDIR at a fresh directory for the test and puts it back afterwards.
struct Robots : ::testing::Test {
  // Still there while the destructor body restores $TMPDIR, because members are destroyed only
  // after that body has run.
  testkit::TempDir tmp;
  // Empty when the variable was not set at all, which is different from set to an empty string:
  // the destructor then removes it again.
  std::optional<std::string> oldTmpDir;
  RobotsRegistry registry;
  // Starts with one pattern, so the tests can tell appending to the list from replacing it.
  WordList deny{"http://other/*"};
  std::ostringstream out, err;
  std::vector<std::string> fetched;  // the temporary names handed to the fetch

  // The old value is copied into a string before setenv runs, since the pointer from getenv need
  // not stay valid after the variable changes.
  Robots() {
    if (const char* old = ::getenv("TMPDIR")) oldTmpDir = old;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  // Restores the environment because it belongs to the whole process: later tests would otherwise
  // create their files in this test's directory.
  ~Robots() override {
    if (oldTmpDir)
      ::setenv("TMPDIR", oldTmpDir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // A fetch that stores `text` in the temporary file and returns `result`.
  std::function<FetchResult(const std::string&)> FakeFetch(std::string text, FetchResult result) {
    // Text and result are captured by value because the callback is called after FakeFetch has
    // returned. The fixture is captured by pointer, so each call leaves its trace in `fetched`.
    return [this, text, result](const std::string& tempFile) {
      fetched.push_back(tempFile);
      EXPECT_TRUE(testkit::FileExists(tempFile));  // made before the fetch, not just named
      // rfind with position 0 looks only at the beginning of the string, so a result of 0 means
      // that the name starts with the test's own directory.
      EXPECT_EQ(tempFile.rfind(tmp.path() + "/", 0), 0u) << tempFile;
      testkit::WriteFile(tempFile, text);
      return result;
    };
  }
};

// Three Disallow lines, but only two patterns: the middle one is empty. The last has neither a
// blank after the colon nor a line end.
const std::string kRobotsText = "User-agent: *\nDisallow: /cgi-bin/ # scripts\nDisallow:\ndisallow:/private";

// Follows one registry through two hosts. It keeps what it has fetched for each host and also
// which host is current, and the two are checked apart.
TEST_F(Robots, PatternsAppendedOncePerHost) {
  EXPECT_TRUE(registry.NeedsCheck("Example.COM"));
  registry.CheckRobots("Example.COM", FakeFetch(kRobotsText, FetchResult::kOk), deny, out, err);
  // The patterns use the spelling of the host from the first call. "/private" has no slash at its
  // end, so its star also covers names such as "/private.html".
  EXPECT_EQ(deny, (WordList{"http://other/*", "http://Example.COM/cgi-bin/*", "http://Example.COM/private*"}));
  EXPECT_EQ(out.str(), "Trying get /robots.txt from Example.COM\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_TRUE(Entries(tmp.path()).empty());
  // Host names are compared without regard to case, so this is the host that was just checked.
  EXPECT_FALSE(registry.NeedsCheck("example.com"));
  EXPECT_TRUE(registry.NeedsCheck("example.org"));

  // The same host in other case: handled already, no second fetch.
  registry.CheckRobots("EXAMPLE.com", FakeFetch(kRobotsText, FetchResult::kOk), deny, out, err);
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_EQ(deny.size(), 3u);
  EXPECT_EQ(out.str(), "Trying get /robots.txt from Example.COM\n");

  // Another host becomes current; going back makes the first current again without a fetch.
  registry.CheckRobots("example.org", FakeFetch("", FetchResult::kOkHtmlByType), deny, out, err);
  // The fetch took place although its empty text added no pattern; the host is now known and
  // current.
  EXPECT_EQ(fetched.size(), 2u);
  // True although this host's rules were fetched before: NeedsCheck asks whether the host is the
  // current one, not whether it is known.
  EXPECT_TRUE(registry.NeedsCheck("example.com"));
  EXPECT_FALSE(registry.NeedsCheck("EXAMPLE.ORG"));
  registry.CheckRobots("example.com", FakeFetch(kRobotsText, FetchResult::kOk), deny, out, err);
  EXPECT_EQ(fetched.size(), 2u);
  EXPECT_FALSE(registry.NeedsCheck("example.com"));
  // Two entries after four calls, as the spellings of one host share an entry.
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_EQ(deny.size(), 3u);
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

// A text that the fetch classed as HTML by its type is parsed just as with kOk.
TEST_F(Robots, OkHtmlIsReadToo) {
  registry.CheckRobots("h", FakeFetch("User-agent: Trawler\nDisallow: /x\n", FetchResult::kOkHtmlByType), deny, out,
                       err);
  EXPECT_EQ(deny, (WordList{"http://other/*", "http://h/x*"}));
}

// Goes through results that do not stand for a usable text. The deny list is shared by all rounds,
// so a pattern added in one would also fail the rounds after it.
TEST_F(Robots, OtherResultsAddNothingAndAreNotRetried) {
  for (FetchResult result :
       {FetchResult::kFailed, FetchResult::kWriteError, FetchResult::kAuthRequired, FetchResult::kNotModified,
        FetchResult::kMoved, FetchResult::kLimit, FetchResult::kSkipped}) {
    // A new registry each round, as the host "h" would otherwise be known from the round before
    // and not be fetched.
    RobotsRegistry fresh;
    std::ostringstream o, e;
    fetched.clear();
    // The callback writes valid rules even for a failing result. An unchanged deny list therefore
    // shows that the result decides, not what lies in the file.
    fresh.CheckRobots("h", FakeFetch(kRobotsText, result), deny, o, e);
    // The second call, in other case, must not fetch again: a failure counts as an answer too.
    fresh.CheckRobots("H", FakeFetch(kRobotsText, result), deny, o, e);
    EXPECT_EQ(fetched.size(), 1u) << static_cast<int>(result);
    EXPECT_EQ(fresh.size(), 1u) << static_cast<int>(result);
    EXPECT_FALSE(fresh.NeedsCheck("h")) << static_cast<int>(result);
    EXPECT_EQ(deny, WordList{"http://other/*"}) << static_cast<int>(result);
    EXPECT_EQ(o.str(), "Trying get /robots.txt from h\n") << static_cast<int>(result);
    EXPECT_EQ(e.str(), "") << static_cast<int>(result);
    EXPECT_TRUE(Entries(tmp.path()).empty()) << static_cast<int>(result);
  }
}

// The callback reports success but has removed the file, so the registry fails when it opens its
// copy. That is told on the error stream, and the host still counts as checked.
TEST_F(Robots, UnreadableFileIsReported) {
  registry.CheckRobots(
      "h",
      [](const std::string& tempFile) {
        ::unlink(tempFile.c_str());
        return FetchResult::kOk;
      },
      deny, out, err);
  EXPECT_EQ(err.str(), "! Couldn't open /robots.txt");
  EXPECT_EQ(deny, WordList{"http://other/*"});
  EXPECT_FALSE(registry.NeedsCheck("h"));
}

TEST_F(Robots, TemporaryFileRemovedWhenTheFetchThrows) {
  // The return type is spelled out because a body that only throws would be deduced to return
  // void, which does not fit the callback's type.
  auto throwing = [this](const std::string& tempFile) -> FetchResult {
    fetched.push_back(tempFile);
    throw std::runtime_error("out of memory");
  };
  EXPECT_THROW(registry.CheckRobots("h", throwing, deny, out, err), std::runtime_error);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_TRUE(Entries(tmp.path()).empty());
  // The host was entered before the fetch began and stays entered when the exception passes
  // through.
  EXPECT_EQ(registry.size(), 1u);
}

TEST_F(Robots, NoTemporaryFileMeansNoFetch) {
  ::setenv("TMPDIR", (tmp / "missing").c_str(), 1);
  // Creating the file comes before the "Trying" line and before the fetch, so a failure there
  // leaves the output empty and the callback uncalled.
  registry.CheckRobots("h", FakeFetch(kRobotsText, FetchResult::kOk), deny, out, err);
  EXPECT_TRUE(fetched.empty());
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("! Couldn't create a temporary file for /robots.txt: ", 0), 0u) << err.str();
  // The host counts as checked even though nothing was asked.
  EXPECT_FALSE(registry.NeedsCheck("h"));
  EXPECT_EQ(deny, WordList{"http://other/*"});
}

TEST_F(Robots, WithoutTmpDirTheFileIsInTmp) {
  ::unsetenv("TMPDIR");
  std::string name;
  // Uses its own callback because the one from FakeFetch expects the file inside the test's
  // directory, while here it must lie in /tmp.
  registry.CheckRobots(
      "h",
      [&name](const std::string& tempFile) {
        name = tempFile;
        return FetchResult::kFailed;
      },
      deny, out, err);
  EXPECT_EQ(name.rfind("/tmp/", 0), 0u) << name;
  EXPECT_FALSE(testkit::FileExists(name));
}

// The RFC 9309 reading: each request of a redirect chain is resolved against
// the one before it, and the rules found at its end are the first host's.
TEST_F(Robots, ReadRulesFollowsRedirectsFromRequestToRequest) {
  // An Answer with a location is a redirect; one with an empty location ends the chain and stores
  // its text.
  struct Answer {
    int status;
    std::string location;
    std::string text;
  };
  // The second location is relative. Resolved against /a/b?c it replaces the last segment and
  // drops the query, which gives /a/rules.txt on other:8443.
  const std::vector<Answer> answers = {
      {301, "https://other:8443/a/b?c", ""},
      {302, "rules.txt", ""},
      {200, "", "User-agent: trawler\nDisallow: /x\nCrawl-delay: 2\n"},
  };
  std::vector<RobotsRequest> asked;
  // The number of requests seen so far picks the answer, so it has to be read before the request
  // is added. A fourth request would make at() throw.
  auto fetch = [&](const RobotsRequest& request, const std::string& tempFile, RobotsAnswer& answer) {
    EXPECT_TRUE(testkit::FileExists(tempFile));
    const Answer& next = answers.at(asked.size());
    asked.push_back(request);
    answer.status = next.status;
    if (!next.location.empty()) {
      answer.redirect = RedirectAnswer{next.status, next.location};
      return FetchResult::kMoved;
    }
    testkit::WriteFile(tempFile, next.text);
    return FetchResult::kOk;
  };
  registry.ReadRules(RobotsRequest{Scheme::kHttp, "Example.COM", 8080}, fetch, out, err);
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].target, "/robots.txt");
  EXPECT_EQ(asked[1].scheme, Scheme::kHttps);
  EXPECT_EQ(asked[1].host, "other");
  EXPECT_EQ(asked[1].port, 8443);
  EXPECT_EQ(asked[1].target, "/a/b?c");
  EXPECT_EQ(asked[2].host, "other");
  EXPECT_EQ(asked[2].target, "/a/rules.txt");
  // The messages show the resolved address: the second names the full URL although the server sent
  // only "rules.txt".
  EXPECT_EQ(out.str(),
            "Trying get /robots.txt from Example.COM\nRedirected (301) to https://other:8443/a/b?c\n"
            "Redirected (302) to https://other:8443/a/rules.txt\n");
  EXPECT_EQ(err.str(), "");
  // The rules came from "other" but are filed under the host that was asked first.
  EXPECT_FALSE(registry.Allowed("example.com", "/x"));
  EXPECT_TRUE(registry.Allowed("example.com", "/y"));
  EXPECT_TRUE(registry.Allowed("other", "/x"));  // robots.txt of its own was not read
  // The delay is given in seconds in the text and returned in milliseconds: 2 becomes 2000.
  EXPECT_EQ(registry.CrawlDelayMilliseconds("EXAMPLE.com"), 2000);
  // ReadRules does not take the deny list; its rules are asked for through Allowed.
  EXPECT_EQ(deny, WordList{"http://other/*"});
  EXPECT_TRUE(Entries(tmp.path()).empty());

  // Once per host: the other case of the name is not asked again.
  registry.ReadRules(RobotsRequest{Scheme::kHttp, "example.com", 8080}, fetch, out, err);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_FALSE(registry.NeedsCheck("EXAMPLE.COM"));
}

// Answers that tell no rules close the host; those that came but could not be
// used as text do too, a 2xx without a body allows everything.
TEST_F(Robots, ReadRulesClosesTheHostWhenNoRulesCanBeTold) {
  // The outcome depends on result, status and emptyBody together. kFailed leaves the host open
  // with an empty 204 or a 410, but closes it with a 200 cut short or a 599.
  struct Case {
    const char* label;
    FetchResult result;
    int status;
    bool emptyBody;
    bool allowed;
  } cases[] = {
      {"a stored 2xx", FetchResult::kOk, 200, false, true},
      {"a 2xx without a body", FetchResult::kFailed, 204, true, true},
      {"a 2xx cut short", FetchResult::kFailed, 200, false, false},
      {"a stored 3xx that is no redirect", FetchResult::kOk, 300, false, false},
      {"a redirect without Location", FetchResult::kMoved, 301, false, false},
      {"over MAXDL", FetchResult::kLimit, 200, false, false},
      {"a 410", FetchResult::kFailed, 410, false, true},
      {"a 599", FetchResult::kFailed, 599, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RobotsRegistry fresh;
    std::ostringstream o, e;
    fresh.ReadRules(
        RobotsRequest{Scheme::kHttp, "h"},
        [&c](const RobotsRequest&, const std::string& tempFile, RobotsAnswer& answer) {
          // Each row stores a text that allows everything, so a closed host cannot come from the
          // rules themselves.
          testkit::WriteFile(tempFile, "User-agent: *\nAllow: /\n");
          answer.status = c.status;
          answer.emptyBody = c.emptyBody;
          return c.result;
        },
        o, e);
    EXPECT_EQ(fresh.Allowed("h", "/page.html"), c.allowed);
    EXPECT_EQ(e.str(), c.allowed ? "" : "! robots.txt of h unreachable: references to h are not followed this run\n");
  }

  // A copy that cannot be read back.
  registry.ReadRules(
      RobotsRequest{Scheme::kHttp, "h"},
      [](const RobotsRequest&, const std::string& tempFile, RobotsAnswer& answer) {
        ::unlink(tempFile.c_str());
        // Same status and result as the stored 2xx row above; only the missing file makes the
        // difference.
        answer.status = 200;
        return FetchResult::kOk;
      },
      out, err);
  EXPECT_EQ(err.str(),
            "! Couldn't read /robots.txt\n! robots.txt of h unreachable: references to h are not followed this run\n");
  EXPECT_FALSE(registry.Allowed("h", "/"));
  // The path of robots.txt itself stays allowed on a closed host.
  EXPECT_TRUE(registry.Allowed("h", "/robots.txt"));
}

// The real exchange against a scripted server: the caller's fetch goes straight to the host.
struct RobotsOverHttp : Robots {
  FetchOptions options;
  // Shared by the calls to Check within a test, which fill in its host, path and port before each
  // fetch.
  Node document;

  RobotsOverHttp() {
    options.connectTimeout = 5;
    options.readTimeout = 5;
    options.hasMetaFile = true;
  }

  // Runs one registry check with a real fetch. The registry is told only the host; the port
  // reaches the fetch through the capture, so it cannot turn up in the patterns.
  void Check(testkit::LoopbackServer& server) {
    int port = server.port();
    registry.CheckRobots(
        "127.0.0.1",
        [&](const std::string& tempFile) {
          document.host = "127.0.0.1";
          document.path = "/robots.txt";
          document.port = port;
          // The request below holds a pointer to this object, so it has to live until
          // FetchDocument returns.
          FetchTexts texts(out, err, {}, document);
          const FetchRequest request{
              .options = options, .document = document, .localFile = tempFile, .credentials = nullptr, .listener = &texts};
          return FetchDocument(request, FetchTarget{"127.0.0.1", "/robots.txt", port, true, false}).result;
        },
        deny, out, err);
  }
};

// Takes a whole answer with CR LF line ends from the socket to the deny list, and checks the
// request that was sent for it.
TEST_F(RobotsOverHttp, FetchedRobotsTextBecomesPatternsWithoutPort) {
  testkit::LoopbackServer server(
      {{testkit::Send(
            testkit::Answer("HTTP/1.0 200 OK", {"Content-Type: text/plain"},
                            "# robots\r\nUser-agent: *\r\nDisallow: /cgi-bin/ # scripts\r\nDisallow: /tmp\r\n")),
        testkit::Close()}});
  Check(server);
  EXPECT_EQ(deny, (WordList{"http://other/*", "http://127.0.0.1/cgi-bin/*", "http://127.0.0.1/tmp*"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /robots.txt HTTP/1.0\r\n", 0), 0u);
  EXPECT_EQ(out.str().rfind("Trying get /robots.txt from 127.0.0.1\nResp: 200 OK\n", 0), 0u) << out.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

TEST_F(RobotsOverHttp, NotFoundIsAskedOnce) {
  testkit::LoopbackServer server(
      {{testkit::Send(testkit::Answer("HTTP/1.0 404 Not Found", {}, "no such file")), testkit::Close()}});
  // Both calls use the fixture's registry. The second finds the host known, so there is one
  // connection and the output appears once.
  Check(server);
  Check(server);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(out.str(), "Trying get /robots.txt from 127.0.0.1\nResp: 404 Not Found\n");
  EXPECT_EQ(deny, WordList{"http://other/*"});
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

}  // namespace
}  // namespace trawler
