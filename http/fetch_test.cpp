/*
 * Runs whole fetches against a scripted loopback server and compares the request bytes, the
 * result, the console text, the log, the stored file and the date kept. A test sets fields of the
 * Fetch fixture, calls Run or FetchAt, and then reads the fixture back, since a fetch also writes
 * its findings there. A server holds a list of scripts, taken in order by the connections that
 * reach it. The fixture lives through a whole test, so console text, log entries, the byte total
 * and the stored file carry over from one run to the next. Tests that compare exact text or a
 * missing file therefore reset these between runs.
 */
#include "http/fetch.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/kinds.h"
#include "base/limits.h"
#include "tests/fetch_fixture.h"

namespace trawler {
namespace {

TEST_F(Fetch, PlainRequestBytesAndStoredBody) {
  // The blanks around the type and the older date form with a full weekday name are deliberate:
  // both must still be understood for the kind and date checks below to hold.
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 200 OK",
                                               {"Content-Type:   text/html   ", "Content-Length: 5",
                                                "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT"},
                                               "hello")),
                          testkit::Close()}});
  // The type alone makes this HTML: Run without its second argument asks for a document that is
  // not HTML by name, and such a document answered as text/html gives this result instead of kOk.
  EXPECT_EQ(Run(server), FetchResult::kOkHtmlByType);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            "GET /a.html HTTP/1.0\r\n" + HostLine(server) + "User-Agent: Trawler2/1.5\r\n" + kAccept + "\r\n");
  EXPECT_EQ(testkit::ReadFile(localFile), "hello");
  // The progress text starts with a carriage return so that it overwrites itself on a terminal;
  // the exact bytes count here.
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 5 of 5.\nDone.\n\n");
  EXPECT_EQ(document.kind, KIND_HTML);
  EXPECT_EQ(document.length, 5);
  EXPECT_EQ(byteTotal, 5);
  // 784111777 is Sun, 06 Nov 1994 08:49:37 GMT in seconds since 1970, the moment named by the
  // Last-Modified field. The date goes both to the kept metadata and to the document.
  EXPECT_EQ(meta.lastModified, 784111777);
  EXPECT_EQ(document.lastModified, 784111777);
}

// Checks the full order of the optional request lines: condition, proxy credentials, then the
// document's own credentials.
TEST_F(Fetch, ConditionalRequestThroughAProxyWithCredentials) {
  LoopbackServer server({{testkit::Send("HTTP/1.0 304 Not Modified\r\n\r\n"), testkit::Close()}});
  meta.lastModified = 784111777;
  // Credentials are given already encoded and must appear unchanged after "Basic " in the request.
  options.proxyAuthorization = "cHJveHk6cHc=";
  options.userAgent = 7;
  std::string creds = "dXNlcjpwdw==";
  // The fixture holds a pointer, so the string has to outlive the fetch.
  credentials = &creds;
  document.port = 8080;
  document.host = "example.test";
  FetchTarget target{"127.0.0.1", "http://example.test:8080/a.html", server.port(), false, true};
  EXPECT_EQ(FetchAt(target), FetchResult::kNotModified);
  EXPECT_EQ(server.requests()[0],
            "GET http://example.test:8080/a.html HTTP/1.0\r\nHost: example.test:8080\r\n"
            "User-Agent: Lynx\r\n" +
                kAccept +
                "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                "Proxy-Authorization: Basic cHJveHk6cHc=\r\n"
                "Authorization: Basic dXNlcjpwdw==\r\n\r\n");
  // The condition is echoed to the console with its own line end, ahead of the status.
  EXPECT_EQ(out.str(),
            "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\nResp: 304 Not Modified\nNot modified, skip.\n");
  EXPECT_FALSE(testkit::FileExists(localFile));
}

// A known date alone does not make a request conditional: being HTML by name prevents it in the
// first run, fetchAll in the second.
TEST_F(Fetch, NoConditionForHtmlByNameOrAll) {
  meta.lastModified = 784111777;
  // One script serves both runs, although each opens its own connection.
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 200 OK", {}, "x")), testkit::Close()}});
  EXPECT_EQ(Run(server, true), FetchResult::kOk);
  options.fetchAll = true;
  EXPECT_EQ(Run(server, false), FetchResult::kOk);
  for (const std::string& request : server.requests()) EXPECT_EQ(request.find("If-Modified-Since"), std::string::npos);
}

TEST_F(Fetch, RevalidateAsksPagesConditionallyToo) {
  meta.lastModified = 784111777;
  options.revalidate = true;
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 304 Not Modified", {}, "")), testkit::Close()}});
  // The same call with HTML by name sends no condition in the test above; revalidate is the only
  // option that differs.
  EXPECT_EQ(Run(server, true), FetchResult::kNotModified);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos);
}

// Answers decided by their status line and headers: no body is stored, not even the "gone" that
// comes with the 404.
TEST_F(Fetch, StatusesSettledEarly) {
  struct Case {
    std::string answer;
    // Becomes unauthorizedIsUnchanged. It turns a 401 into kNotModified only together with
    // conditional; the row with i401 set but no condition still expects kAuthRequired.
    bool i401;
    bool conditional;
    FetchResult result;
    std::string out;
    // The complete log after the run, so an empty list demands that nothing was logged. The Digest
    // row relies on this: only the Basic challenge yields the REALM hint.
    std::vector<std::string> logged;
    // Empty means the realm is not checked; "before" means the fetch must leave the earlier value
    // alone.
    std::string realm;
  } cases[] = {
      {Answer("HTTP/1.0 404 Not Found", {}, "gone"),
       false,
       false,
       FetchResult::kFailed,
       "Resp: 404 Not Found\n",
       {},
       ""},
      {Answer("HTTP/1.0 500 Oops", {}, ""), false, false, FetchResult::kFailed, "Resp: 500 Oops\n", {}, ""},
      {Answer("HTTP/1.0 199 Early", {}, ""), false, false, FetchResult::kFailed, "Resp: 199 Early\n", {}, ""},
      {Answer("HTTP/2.0 200 OK", {}, "x"), false, false, FetchResult::kFailed, "! Unknown HTTP\n\n", {}, ""},
      {Answer("HTTP/1.0 401 Unauthorized", {"WWW-Authenticate: Basic realm=\"Members\""}, ""),
       false,
       false,
       FetchResult::kAuthRequired,
       "Resp: 401 Unauthorized\n",
       {"! Authorization failed: http://127.0.0.1/a.html\nTry insert into your config file: REALM 127.0.0.1 "
        "\"Members\" "},
       "Members"},
      {Answer("HTTP/1.0 401 Unauthorized", {"WWW-Authenticate: Digest realm=\"x\""}, ""),
       false,
       false,
       FetchResult::kAuthRequired,
       "Resp: 401 Unauthorized\n",
       {},
       "before"},
      {Answer("HTTP/1.0 401 Unauthorized", {}, ""),
       true,
       true,
       FetchResult::kNotModified,
       "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\nResp: 401 Unauthorized\nNot modified, skip.\n",
       {},
       "before"},
      {Answer("HTTP/1.0 401 Unauthorized", {}, ""),
       true,
       false,
       FetchResult::kAuthRequired,
       "Resp: 401 Unauthorized\n",
       {},
       "before"},
      {Answer("HTTP/1.0 302 Found", {"Location: http://elsewhere/x"}, ""),
       false,
       false,
       FetchResult::kMoved,
       "Resp: 302 Found\n",
       {"http://127.0.0.1/a.html is moved temporarily to:\nhttp://elsewhere/x\n"},
       "before"},
      {Answer("HTTP/1.1 301 Moved", {"Location: /y"}, ""),
       false,
       false,
       FetchResult::kMoved,
       "Resp: 301 Moved\n",
       {"http://127.0.0.1/a.html is moved permanently to:\n/y\n"},
       "before"},
  };
  for (const Case& c : cases) {
    LoopbackServer server({{testkit::Send(c.answer), testkit::Close()}});
    options.unauthorizedIsUnchanged = c.i401;
    // A date of 0 stands for none, so no If-Modified-Since line is sent or echoed for those rows.
    meta.lastModified = c.conditional ? 784111777 : 0;
    // A marker value, so that an unwanted write to the realm shows up.
    realmName = "before";
    out.str("");
    logged.clear();
    EXPECT_EQ(Run(server), c.result) << c.answer;
    EXPECT_EQ(out.str(), c.out) << c.answer;
    EXPECT_EQ(logged, c.logged) << c.answer;
    if (!c.realm.empty()) {
      EXPECT_EQ(realmName, c.realm) << c.answer;
    }
    EXPECT_FALSE(testkit::FileExists(localFile)) << c.answer;
  }
}

// With redirects followed, every redirect status with a Location goes back to
// the caller unlogged and unstored; without a Location, or with redirects
// not followed, 303, 307 and 308 answers are bodies as before.
TEST_F(Fetch, RedirectAnswersAreTold) {
  struct Case {
    bool follow;
    std::string answer;
    FetchResult result;
    // What the caller must be told. The location is the field's text with outer blanks removed and
    // is otherwise not judged: "javascript:x" and "y" come back as they were sent. An empty
    // Location still reports its status 308, whereas a 301 with no Location reports nothing
    // although it counts as moved.
    RedirectAnswer redirect;
    size_t logged;
  } cases[] = {
      {true,
       Answer("HTTP/1.1 301 Moved", {"Location:  https://h/y  "}, ""),
       FetchResult::kMoved,
       {301, "https://h/y"},
       0},
      {true, Answer("HTTP/1.1 302 Found", {"Location: y"}, ""), FetchResult::kMoved, {302, "y"}, 0},
      {true, Answer("HTTP/1.1 303 See Other", {"Location: /z?q"}, ""), FetchResult::kMoved, {303, "/z?q"}, 0},
      {true,
       Answer("HTTP/1.1 307 Temporary", {"Location: javascript:x"}, ""),
       FetchResult::kMoved,
       {307, "javascript:x"},
       0},
      {true, Answer("HTTP/1.1 308 Permanent", {"Location: "}, ""), FetchResult::kMoved, {308, ""}, 0},
      {true, Answer("HTTP/1.1 301 Moved", {}, ""), FetchResult::kMoved, {}, 0},
      {true, Answer("HTTP/1.1 307 Temporary", {"Content-Type: text/plain"}, "body"), FetchResult::kOk, {}, 0},
      {false,
       Answer("HTTP/1.1 308 Permanent", {"Location: /y", "Content-Type: text/plain"}, "body"),
       FetchResult::kOk,
       {},
       0},
      // Not followed: logged as moved, and told so that the report can say where.
      {false, Answer("HTTP/1.1 301 Moved", {"Location: /y"}, ""), FetchResult::kMoved, {301, "/y"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    LoopbackServer server({{testkit::Send(c.answer), testkit::Close()}});
    options.followRedirects = c.follow;
    logged.clear();
    // A new object for each row, so that rows expecting {} cannot see the previous row's answer.
    RedirectAnswer told;
    redirect = &told;
    document.port = server.port();
    EXPECT_EQ(FetchAt(FetchTarget{"127.0.0.1", "/a.html", server.port(), false, false}), c.result);
    EXPECT_EQ(told.status, c.redirect.status);
    EXPECT_EQ(told.location, c.redirect.location);
    EXPECT_EQ(logged.size(), c.logged);
    // Exactly the kOk rows leave a file. It is removed afterwards, because a leftover would make
    // the next kMoved row fail.
    EXPECT_EQ(testkit::FileExists(localFile), c.result == FetchResult::kOk);
    ::unlink(localFile.c_str());
  }
}

// Leniency of the plain exchange: a 400 is stored although a 404 is not, a first line that is not
// HTTP is tolerated, bare line feeds and a folded header line end the block properly, and a wrong
// length does not spoil the body. With keepAlive on, a body shorter than announced fails instead.
TEST_F(Fetch, OddButUsableAnswersAreStored) {
  struct Case {
    std::string answer;
    std::string body;
  } cases[] = {
      {Answer("HTTP/1.0 400 Bad Request", {}, "kept"), "kept"},
      {"garbage first line\r\nContent-Type: text/plain\r\n\r\nbody", "body"},
      {"HTTP/1.0 200 OK\nX: a\n continued: line\n\nlf only", "lf only"},
      {Answer("HTTP/1.0 200 OK", {"Content-Length: 1000"}, "short"), "short"},
      {Answer("HTTP/1.0 200 OK", {"Content-Length: -50"}, "neg"), "neg"},
  };
  for (const Case& c : cases) {
    LoopbackServer server({{testkit::Send(c.answer), testkit::Close()}});
    EXPECT_TRUE(IsStored(Run(server))) << c.answer;
    EXPECT_EQ(testkit::ReadFile(localFile), c.body) << c.answer;
  }
  // The total is not reset between rows, so it is 0 + 0 + 0 + 1000 + 0, and the five bytes of
  // "short" do not enter it.
  EXPECT_EQ(byteTotal, 1000);  // announced lengths only, a negative one as 0
}

TEST_F(Fetch, BodyOfTwoFullBlocks) {
  // 4096 is twice the 2048-byte step in which progress is reported. The exact multiple checks that
  // no third, empty report follows the last full block.
  std::string body(4096, 'b');
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Length: 4096"}, body)), testkit::Close()}});
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), body);
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 2048 of 4096.\rLoaded 4096 of 4096.\nDone.\n\n");
}

TEST_F(Fetch, BrokenAnswersFailWithTheirTexts) {
  struct Case {
    const char* label;
    Script script;
    // Empty means the text is not compared, as in the reset row, where the progress printed
    // depends on how the bytes arrived.
    std::string out;
    // True only for the reset row: bytes that arrived before the connection broke stay in the file
    // even though the fetch fails. A body that never begins leaves no file.
    bool fileRemains;
  } cases[] = {
      {"silence", {testkit::HoldOpen()}, "Timeout.\n", false},
      {"closed at once", {testkit::Close()}, "No answer.\n", false},
      {"headers cut",
       {testkit::Send("HTTP/1.0 200 OK\r\nX: y\r\n"), testkit::Close()},
       "Resp: 200 OK\nNo data?!\n\n",
       false},
      {"closed after the headers",
       {testkit::Send("HTTP/1.0 200 OK\r\n\r\n"), testkit::Close()},
       "Resp: 200 OK\n\nThe server was about to send the document,\nbut it closed the connection instead.\n\n",
       false},
      {"silent body",
       {testkit::Send("HTTP/1.0 200 OK\r\n\r\n"), testkit::HoldOpen()},
       "Resp: 200 OK\n\n! Couldn't read body\n\n\nThe server was about to send the document,\nbut it closed the "
       "connection instead.\n\n",
       false},
      {"reset in the body",
       {testkit::Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(3000, 'r')), testkit::Sleep(200), testkit::Reset()},
       "",
       true},
  };
  // Two of them wait for silence to end.
  options.connectTimeout = 1;
  // The connect time-out also covers the wait for the answer to begin, which ends the "silence"
  // row; this one covers later reads and ends the "silent body" row.
  options.readTimeout = 1;
  for (const Case& c : cases) {
    // Otherwise a file from an earlier row or run could be mistaken for one left by this fetch.
    std::remove(localFile.c_str());
    LoopbackServer server({c.script});
    out.str("");
    EXPECT_EQ(Run(server), FetchResult::kFailed) << c.label;
    if (!c.out.empty()) {
      EXPECT_EQ(out.str(), c.out) << c.label;
    }
    EXPECT_EQ(testkit::FileExists(localFile), c.fileRemains) << c.label;
  }
}

// Very large header blocks must neither stop the fetch nor leak into the body.
TEST_F(Fetch, HostileHeaderBlocksEnd) {
  std::string endless = "HTTP/1.0 200 OK\r\n";
  // About 46 bytes a line, so more than four megabytes of headers. The blank line that ends the
  // block is added only when the script is built.
  for (int i = 0; i < 100000; ++i) endless += "X-Filler-" + std::to_string(i) + ": some value to fill the block\r\n";
  // A single header line of over a megabyte, to test line length apart from the number of lines.
  const std::string longLine = "HTTP/1.0 200 OK\r\nX-Long: " + std::string(1 << 20, 'L') + "\r\n\r\nafter";
  LoopbackServer server(
      {{testkit::Send(endless + "\r\nbody"), testkit::Close()}, {testkit::Send(longLine), testkit::Close()}});
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), "body");
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(testkit::ReadFile(localFile), "after");
}

TEST_F(Fetch, LimitsFiltersAndCheckOnly) {
  // The limit is 102400 bytes and is measured against announced lengths; the bodies sent are one
  // byte long. 60000 fits, 60000 + 50000 = 110000 does not, and after that even a length of 1 is
  // refused.
  options.maxDownload = 100 * 1024;
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Length: 60000"}, "a")), testkit::Close()},
                         {testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Length: 50000"}, "b")), testkit::Close()},
                         {testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Length: 1"}, "c")), testkit::Close()}});
  EXPECT_EQ(Run(server), FetchResult::kOk);
  out.str("");
  EXPECT_EQ(Run(server), FetchResult::kLimit);
  EXPECT_EQ(out.str(), "Resp: 200 OK\n! MAXDL exceeded\n");
  EXPECT_EQ(Run(server), FetchResult::kLimit);
  // Refused answers were counted too: 60000 + 50000 + 1.
  EXPECT_EQ(byteTotal, 110001);

  // Zero lifts the limit. The total stays at 110001, so the old limit would go on refusing
  // everything below.
  options.maxDownload = 0;
  // All five switches are on, and then an answer without a Content-Type is refused as well.
  options.refusedKinds = {true, true, true, true, true};
  // Removes what the first run stored, so that the check for a missing file speaks for the skipped
  // documents.
  std::remove(localFile.c_str());
  LoopbackServer images(
      {{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Type: image/gif"}, "GIF")), testkit::Close()},
       {testkit::Send(Answer("HTTP/1.0 200 OK", {}, "untyped")), testkit::Close()}});
  EXPECT_EQ(Run(images), FetchResult::kSkipped);
  EXPECT_EQ(document.kind, KIND_IMAGE);
  EXPECT_EQ(Run(images), FetchResult::kSkipped);
  EXPECT_FALSE(testkit::FileExists(localFile));

  options.refusedKinds = {};
  checkOnly = headMode = true;
  LoopbackServer head({{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html"}, "")), testkit::Close()}});
  // In check-only mode the result is plain kOk, although the same type on a stored document gives
  // kOkHtmlByType.
  EXPECT_EQ(Run(head), FetchResult::kOk);
  EXPECT_EQ(head.requests()[0].substr(0, 18), "HEAD /a.html HTTP/");
  EXPECT_FALSE(testkit::FileExists(localFile));
}

// The dates differ by single seconds so that the number kept tells which field it came from: :37
// is 784111777, :38 is ...778 and :39 is ...779.
TEST_F(Fetch, DateChoicePrefersExpires) {
  LoopbackServer server(
      {{testkit::Send(Answer("HTTP/1.0 200 OK",
                             {"Date: Sun, 06 Nov 1994 08:49:37 GMT", "Last-Modified: Sun Nov  6 08:49:38 1994",
                              "Expires: Sun, 06 Nov 1994 08:49:39 GMT"},
                             "x")),
        testkit::Close()},
       {testkit::Send(Answer("HTTP/1.0 200 OK",
                             {"Date: Sun, 06 Nov 1994 08:49:40 GMT", "Last-Modified: Sun Nov  6 08:49:38 1994"}, "x")),
        testkit::Close()}});
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_EQ(meta.lastModified, 784111779);
  EXPECT_EQ(Run(server), FetchResult::kOk);
  // Last-Modified wins although Date is two seconds later, so the choice goes by field and not by
  // the latest time.
  EXPECT_EQ(meta.lastModified, 784111778);
}

// With holdWrites set, the fetch keeps an HTML body in memory and leaves the writing to whoever
// holds the copy. The four blocks share one BodyCopy, so each fetch also has to replace the state
// left by the one before.
TEST_F(Fetch, HeldBodyWaitsForItsHolder) {
  BodyCopy copy;
  copy.holdWrites = true;
  bodyCopy = &copy;
  // 3015 bytes, more than one 2048-byte block, so the body has to be gathered over several blocks.
  const std::string page = "<a href=x.html>" + std::string(3000, 'p');
  {
    LoopbackServer server(
        {{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html"}, page)), testkit::Close()}});
    EXPECT_EQ(Run(server), FetchResult::kOkHtmlByType);
    EXPECT_TRUE(copy.held() && copy.complete);
    EXPECT_EQ(copy.bytes, page);
    EXPECT_EQ(testkit::ReadFile(localFile), "");  // created, nothing written yet
    // Writing ends the hold, and the text written need not be the body that was received.
    EXPECT_TRUE(copy.WriteHeld("rewritten"));
    EXPECT_FALSE(copy.held());
    EXPECT_EQ(testkit::ReadFile(localFile), "rewritten");
  }
  {
    // Over an existing longer file, the page is cut to what the holder wrote.
    testkit::WriteFile(localFile, std::string(9000, 'o'));
    LoopbackServer server(
        {{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html"}, "new")), testkit::Close()}});
    EXPECT_EQ(Run(server), FetchResult::kOkHtmlByType);
    // Passes the copy's own buffer back, the case of a page that needs no change.
    EXPECT_TRUE(copy.WriteHeld(copy.bytes));
    EXPECT_EQ(testkit::ReadFile(localFile), "new");
  }
  {
    // A failed read stores what came, as a fetch that writes at once does.
    std::remove(localFile.c_str());
    LoopbackServer server(
        {{testkit::Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + std::string(3000, 'r')),
          testkit::Sleep(200), testkit::Reset()}});
    // Nobody calls WriteHeld after a failure, so the fetch has to write the held bytes itself
    // before it returns.
    EXPECT_EQ(Run(server), FetchResult::kFailed);
    EXPECT_FALSE(copy.held());
    const std::string kept = testkit::ReadFile(localFile);  // as much as came before the reset
    // A reset may discard bytes not yet read, so the exact size is unknown; what can be demanded
    // is a non-empty run of the sent letters.
    EXPECT_TRUE(!kept.empty() && kept.size() <= 3000 && kept.find_first_not_of('r') == std::string::npos);
  }
  {
    // A body too large to keep is written as it comes.
    const std::string large(kMaxHeldBody + 5000, 'L');
    LoopbackServer server(
        {{testkit::Send(Answer("HTTP/1.0 200 OK", {"Content-Type: text/html"}, large)), testkit::Close()}});
    EXPECT_EQ(Run(server), FetchResult::kOkHtmlByType);
    // Past kMaxHeldBody the fetch gives up holding. The next check compares the whole file, so the
    // part gathered before that point must not be lost.
    EXPECT_FALSE(copy.held() || copy.complete);
    EXPECT_EQ(testkit::ReadFile(localFile), large);
  }
}

// A request in the window replaces the one Run would send only if the two match. The scripts are
// used up in connection order: the first by the match, the second by the request that is dropped,
// the third by the new one.
TEST_F(Fetch, RequestSentAheadIsUsedOnlyWhenItIsTheSameRequest) {
  RequestWindow ahead;
  sentAhead = &ahead;
  LoopbackServer server({{testkit::Send(Answer("HTTP/1.0 200 OK", {}, "first")), testkit::Close()},
                         {testkit::Send(Answer("HTTP/1.0 200 OK", {}, "unread")), testkit::Close()},
                         {testkit::Send(Answer("HTTP/1.0 200 OK", {}, "third")), testkit::Close()}});
  // The port is part of the Host line, so it must be set before the request is sent ahead, or the
  // two requests would differ.
  document.port = server.port();
  const FetchTarget same{"127.0.0.1", "/a.html", server.port(), false, false};
  ASSERT_TRUE(Ahead(same, ahead));
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_TRUE(ahead.empty());
  // Still one connection: Run read the answer from the one opened ahead and did not send again.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(testkit::ReadFile(localFile), "first");
  const std::string sameRequest = server.requests()[0];

  // A different request (another target) is closed unread and the document asked for anew.
  ASSERT_TRUE(Ahead(FetchTarget{"127.0.0.1", "/b.html", server.port(), false, false}, ahead));
  out.str("");
  // Run wants /a.html while the window holds /b.html, which gives three requests in all: a, b, a.
  // The body "unread" must appear nowhere.
  EXPECT_EQ(Run(server), FetchResult::kOk);
  EXPECT_TRUE(ahead.empty());
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[1].substr(0, 16), "GET /b.html HTTP");
  EXPECT_EQ(server.requests()[2], sameRequest);
  EXPECT_EQ(testkit::ReadFile(localFile), "third");
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 5 bytes.\nDone.\n\n");

  int port;
  {
    LoopbackServer gone({{testkit::Close()}});
    // The port is copied out because the server is gone after this block, leaving a port where
    // connecting fails.
    port = gone.port();
  }
  // A failed attempt to send ahead gives an empty optional and prints nothing, unlike the same
  // failure in a real fetch, as NoServer shows.
  EXPECT_FALSE(SendAhead(MakeRequest(), FetchTarget{"127.0.0.1", "/a.html", port, false, false}).has_value());
  EXPECT_EQ(out.str(), "Resp: 200 OK\n\rLoaded 5 bytes.\nDone.\n\n");  // quiet
}

// DEADLINE bounds the whole document: a server that drips its body, each
// byte well within the read time-out, is cut off; the cut copy loses its date.
TEST_F(Fetch, ADeadlineCutsADrippingServer) {
  // Far longer than the deadline of one second, so the read time-out cannot be what ends this
  // fetch.
  options.readTimeout = 10;
  options.deadlineSeconds = 1;
  // Any date other than 0 will do; it makes the reset visible. With the date at 0 the next request
  // carries no condition, so a cut copy is not confirmed by a 304.
  meta.lastModified = 5;
  LoopbackServer server({{testkit::Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 400\r\n\r\n"),
                          testkit::Drip(std::string(400, 'x'), 20), testkit::Close()}});
  EXPECT_EQ(Run(server), FetchResult::kFailed);
  EXPECT_NE(out.str().find("! The document took longer than DEADLINE (1 seconds)\n"), std::string::npos) << out.str();
  EXPECT_EQ(meta.lastModified, 0) << out.str();
}

TEST_F(Fetch, NoServer) {
  int port;
  {
    LoopbackServer gone({{testkit::Close()}});
    port = gone.port();
  }  // stopped: its port now refuses connections
  document.port = port;
  FetchTarget target{"127.0.0.1", "/a.html", port, false, false};
  EXPECT_EQ(FetchAt(target), FetchResult::kFailed);
  // Two messages are expected in this order: one for the socket, then one naming the address and
  // port that were tried.
  EXPECT_EQ(out.str(),
            "[Socket] Connect error!\n! Couldn't connect to 127.0.0.1 - port " + std::to_string(port) + "\n");
}

}  // namespace
}  // namespace trawler
