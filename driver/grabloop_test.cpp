/*
 * Runs RunGrabLoop in-process against a scripted fetcher, so no network is needed and the exact
 * order of requests can be compared. A test queues documents in one RunContext, scripts what their
 * paths answer, runs the loop, then reads the result back from the output streams, the collected
 * error log, the queue and the fetcher's records. Hooks set as onFetch run inside a request, where
 * ctx.urls.current is the document being asked, and can change the context in mid-run.
 * Table-driven tests reuse one context for their rows, so what an earlier row left behind has to
 * be cleared before the next run.
 */
#include "driver/grabloop.h"
#include "driver/local_name.h"
#include "driver/send_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "base/signal_flag.h"
#include "driver/host_pause.h"
#include "tests/process.h"
#include "tests/scripted_fetcher.h"

namespace trawler {
namespace {

// Only the ending of the last path component decides, whatever its case: "x.htm.bak" fails
// although it contains .htm, and the dot in the directory name "grabbed.d" does not count as an
// extension.
TEST(GrabLoop, HtmlByName) {
  struct Case {
    const char* name;
    bool html;
  } cases[] = {{"grabbed/h/index.html", true},
               {"grabbed/h/A.HTML", true},
               {"x.htmx", true},
               {"x.shtml", true},
               {"x.htm.bak", false},
               {"grabbed/h/noext", false},
               {"grabbed.d/h/file", false},
               {"x.ht", false},
               {"x.SHTM", true}};
  for (const Case& c : cases) EXPECT_EQ(IsHtmlByName(c.name), c.html) << c.name;
}

// A node without a parent is a start URL and is reported as [Top]; otherwise the parent's URL is
// given. The child's port 8080 does not appear in the text.
TEST(GrabLoop, FailureTextNamesTheFirstReference) {
  Node top;
  top.host = "h";
  top.path = "/";
  EXPECT_EQ(FailureText(top), "! Fail: http://h/\n\tfirst reference: [Top]");
  Node child;
  child.host = "g";
  child.path = "/x.html";
  child.port = 8080;
  child.parent = &top;
  EXPECT_EQ(FailureText(child), "! Fail: http://g/x.html\n\tfirst reference: http://h/");
}

// The grab loop over a scripted fetcher: documents named *.txt are neither
// HTML by name nor by type, so nothing is scanned.
class GrabLoopRun : public ::testing::Test {
 protected:
  // Defaults that keep the loop simple: with IRO set robots.txt is not asked for, and a PAUSE of 0
  // lets requests go out ahead. Tests about robots.txt or pauses must change these themselves.
  GrabLoopRun() {
    Settings& s = ctx.settings;
    s.LOCALPATH = dir.path();
    s.METAFILE = dir / "Meta.Dat";
    s.DEFAULTNAME = "index.html";
    s.IRO = true;
    s.PAUSE = 0;
    ctx.fetcher = &fetcher;
    fetcher.context = &ctx;
    // The callback captures the fixture, so failures the loop logs end up in errorLog in the order
    // they were reported.
    ctx.logError = [this](std::string_view text) { errorLog.emplace_back(text); };
  }

  // The signal flag is a global, not part of the context. Clearing it in the destructor keeps a
  // raised signal from stopping the loop of the next test in this process, even when an ASSERT
  // left the test body early.
  ~GrabLoopRun() override { g_pendingSignal = 0; }

  // Queues http documents on port 80, in the order given. A failing ASSERT_TRUE returns from this
  // helper only, not from the calling test, which then runs on with a shorter queue.
  void Queue(std::initializer_list<const char*> paths, std::string_view host = "h") {
    for (const char* path : paths)
      ASSERT_TRUE(QueueUrl(ctx.urls, Scheme::kHttp, host, path, 80, DepthRule::kOneDeeper, out));
  }

  // The requested paths in order, repeats included. The host is not part of a target, so tests
  // with several hosts use distinct paths.
  std::vector<std::string> Fetched() const {
    std::vector<std::string> targets;
    for (const ScriptedFetcher::Call& call : fetcher.fetched) targets.push_back(call.target);
    return targets;
  }

  testkit::TempDir dir;
  // Declared before ctx because members are initialised in declaration order and ctx is built from
  // both streams.
  std::ostringstream out, err;
  RunContext ctx{out, err};
  ScriptedFetcher fetcher;
  std::vector<std::string> errorLog;
};

TEST_F(GrabLoopRun, AsksOnceMoreWithTheRealmA401Named) {
  // The entry is chosen by host and realm: index 0 is for another host, index 1 matches h although
  // it is written "H". The first request therefore carries no entry (-1) and the repeated one
  // carries 1.
  ctx.settings.realms = {RealmEntry{"other", std::nullopt, "b3RoZXI6eA=="},
                         RealmEntry{"H", std::string("Members"), "dXNlcjpwdw=="}};
  fetcher.script["/a.txt"] = {FetchResult::kAuthRequired, FetchResult::kOk};
  Queue({"/a.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  ASSERT_EQ(fetcher.fetched.size(), 2u);
  EXPECT_EQ(fetcher.fetched[0].realmEntry, -1);
  EXPECT_EQ(fetcher.fetched[1].realmEntry, 1);
  EXPECT_TRUE(ctx.urls.queue[0].done);
  EXPECT_EQ(out.str().find("! Authorization failed"), std::string::npos);
}

// Without an entry for the host there is nothing to try, so one request is made and the realm is
// named on err. An entry with no realm name fits whatever realm the server names, so a second
// request follows; when that is refused too, the document fails without a third.
TEST_F(GrabLoopRun, A401WithoutItsRealmOrTwiceIsAnAuthorizationFailure) {
  struct Case {
    RealmTable realms;
    size_t fetches;
    const char* err;
  } cases[] = {
      {{RealmEntry{"other", std::nullopt, "eDp5"}}, 1, "! Not defined realm: \"Members\"\n"},
      {{RealmEntry{"h", std::nullopt, "eDp5"}}, 2, ""},
  };
  for (const Case& c : cases) {
    ctx.urls.queue.clear();
    fetcher.fetched.clear();
    out.str("");
    err.str("");
    ctx.settings.realms = c.realms;
    // Assigned afresh for each row, since the first row uses up only one of the two answers and
    // the other must not reach the next row.
    fetcher.script["/a.txt"] = {FetchResult::kAuthRequired, FetchResult::kAuthRequired};
    Queue({"/a.txt"});
    ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
    EXPECT_EQ(fetcher.fetched.size(), c.fetches);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_NE(out.str().find("! Authorization failed\n"), std::string::npos);
    EXPECT_FALSE(ctx.urls.queue[0].done);  // pending for the next pass
  }
}

// Only documents still pending are asked in a later pass, and a write error counts as a failure
// like a failed fetch. With three passes /a.txt succeeds at once, /b.txt fails twice and then
// succeeds: four requests, two log entries.
TEST_F(GrabLoopRun, FailedDocumentsAreTriedAgainInLaterPasses) {
  struct Case {
    int maxTries;
    std::vector<std::string> fetched;
    size_t logged;
  } cases[] = {
      {1, {"/a.txt", "/b.txt"}, 1},
      {2, {"/a.txt", "/b.txt", "/b.txt"}, 2},
      {3, {"/a.txt", "/b.txt", "/b.txt", "/b.txt"}, 2},
  };
  for (const Case& c : cases) {
    ctx.urls.queue.clear();
    fetcher.fetched.clear();
    errorLog.clear();
    ctx.settings.MAXTRIES = c.maxTries;
    fetcher.script["/b.txt"] = {FetchResult::kFailed, FetchResult::kWriteError, FetchResult::kOk};
    Queue({"/a.txt", "/b.txt"});
    ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
    EXPECT_EQ(Fetched(), c.fetched) << c.maxTries;
    ASSERT_EQ(errorLog.size(), c.logged) << c.maxTries;
    EXPECT_EQ(errorLog[0], "! Fail: http://h/b.txt\n\tfirst reference: [Top]");
  }
}

// The limit expires while /b.txt is being fetched. That request is still finished, but /c.txt is
// not asked, and passes two and three do not retry the failed /b.txt. This is a normal end: the
// loop returns kGoOn and prints the total, and the notice appears once, not once per pass.
TEST_F(GrabLoopRun, TheTimeLimitEndsEveryPass) {
  ctx.settings.MAXTRIES = 3;
  fetcher.script["/b.txt"] = {FetchResult::kFailed, FetchResult::kFailed};
  fetcher.onFetch = [](RunContext& c, FetchOutcome&) {
    // HUP is compared with the current time, so one second ago has already passed when the loop
    // next looks.
    if (c.urls.current->path == "/b.txt") c.settings.HUP = std::time(nullptr) - 1;
  };
  Queue({"/a.txt", "/b.txt", "/c.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/a.txt", "/b.txt"}));
  EXPECT_EQ(err.str(), "It's the time of the hang up...");
  EXPECT_TRUE(out.str().ends_with("\n\nGrab complete, total 0 bytes\n"));
  // Past the limit nothing is sent ahead either.
  EXPECT_EQ(fetcher.sentAhead, (std::vector<std::string>{"/b.txt"}));
}

// Traced without the long save time: /1.txt counts one, /2.txt fails and does not count, /3.txt to
// /6.txt bring the count to five and cause the save. The file is therefore first seen during the
// seventh request. A recorded save time of an hour suppresses the save altogether.
TEST_F(GrabLoopRun, TheMetaFileIsSavedAtEveryFifthAnswerUnlessSavesTookTooLong) {
  for (bool savesTookLong : {false, true}) {
    ctx.urls.queue.clear();
    ctx.urls.meta.clear();
    // The counter lives in the context and outlasts a run, so answers left over from the previous
    // row would move the save to an earlier document.
    ctx.completedSinceSave = 0;
    // The first row leaves a file behind, which the second row would take for a save of its own.
    std::remove(ctx.settings.METAFILE->c_str());
    ctx.metaSaveTime = savesTookLong ? std::chrono::hours(1) : std::chrono::steady_clock::duration{};
    std::vector<bool> savedBefore;
    // Looks for the file during the request, before that document's own answer can count, so entry
    // i tells whether a save came before document i.
    fetcher.onFetch = [&savedBefore](RunContext& c, FetchOutcome&) {
      savedBefore.push_back(testkit::FileExists(*c.settings.METAFILE));
    };
    fetcher.script["/2.txt"] = {FetchResult::kFailed};  // a failure is no answer: it does not count
    Queue({"/1.txt", "/2.txt", "/3.txt", "/4.txt", "/5.txt", "/6.txt", "/7.txt"});
    ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
    const std::vector<bool> expected =
        savesTookLong ? std::vector<bool>(7, false) : std::vector<bool>{false, false, false, false, false, false, true};
    EXPECT_EQ(savedBefore, expected) << savesTookLong;
    if (!savesTookLong) {
      // Queueing a document already creates its META entry, so the save lists /7.txt although it
      // had not been answered by then.
      EXPECT_NE(testkit::ReadFile(*ctx.settings.METAFILE).find("http://h/7.txt\t#\r\n"), std::string::npos);
    }
  }
}

TEST_F(GrabLoopRun, ContinueModeSkipsDocumentsWithADate) {
  ctx.modes.continueMode = true;
  Queue({"/a.txt", "/b.txt", "/c.txt"});
  // A date other than 0 in the entry marks the document as fetched by an earlier run. It must be
  // set after Queue, which creates the entry.
  ctx.urls.meta.Find("http://h/b.txt")->lastModified = 784111777;
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/a.txt", "/c.txt"}));
  EXPECT_EQ(out.str().find("File: /b.txt"), std::string::npos);
  // The request sent ahead after /a.txt is that of /c.txt.
  EXPECT_EQ(fetcher.sentAhead, (std::vector<std::string>{"/c.txt"}));
}

TEST_F(GrabLoopRun, TheNextRequestIsSentAheadOnlyWhenNothingMayComeBetween) {
  struct Case {
    const char* label;
    std::function<void(RunContext&)> setUp;
    std::vector<std::string> sentAhead;
    FetchResult firstResult = FetchResult::kOk;
    const char* thirdHost = "h";
  } cases[] = {
      {"plain", [](RunContext&) {}, {"/b.txt", "/c.txt"}},
      {"after a failure too", [](RunContext&) {}, {"/b.txt", "/c.txt"}, FetchResult::kFailed},
      {"a pause", [](RunContext& c) { c.settings.PAUSE = 1; }, {}},
      {"a DO command", [](RunContext& c) { c.settings.DO.IMG = "true"; }, {}},
      {"robots.txt of its host unread",
       [](RunContext& c) { c.settings.IRO = false; },
       {"/b.txt"},
       FetchResult::kOk,
       "g"},
      {"a name in the META file's place",
       [](RunContext& c) { c.settings.METAFILE = *c.settings.LOCALPATH + "/h/b.txt"; },
       {}},
  };
  for (const Case& c : cases) {
    ctx.urls.queue.clear();
    ctx.urls.meta.clear();
    // The registry remembers which hosts have been read. A fresh one keeps a row from depending on
    // what an earlier row asked.
    ctx.robots = RobotsRegistry();
    fetcher.sentAhead.clear();
    ctx.settings.PAUSE = 0;
    ctx.settings.IRO = true;
    ctx.settings.DO = {};
    ctx.settings.METAFILE = dir / "Meta.Dat";
    // Must come after the resets above, which would otherwise undo the row's own settings.
    c.setUp(ctx);
    fetcher.script["/a.txt"] = {c.firstResult};
    Queue({"/a.txt", "/b.txt"});
    Queue({"/c.txt"}, c.thirdHost);
    ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn) << c.label;
    EXPECT_EQ(fetcher.sentAhead, c.sentAhead) << c.label;
  }
}

// With CONNECTIONS n, up to n requests are in flight: the current document's
// and those of the next ones, sent in queue order, each once, never past a
// host whose robots.txt is still unread.
TEST_F(GrabLoopRun, SeveralConnectionsSendTheNextRequestsInQueueOrder) {
  // During /a.txt the next two, /b.txt and /c.txt, are sent, which makes three in flight. Each
  // later turn frees one place and sends one more: /d.txt during /b.txt, /e.txt during /c.txt,
  // /f.txt during /d.txt.
  ctx.settings.CONNECTIONS = 3;
  Queue({"/a.txt", "/b.txt", "/c.txt", "/d.txt", "/e.txt", "/f.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/a.txt", "/b.txt", "/c.txt", "/d.txt", "/e.txt", "/f.txt"}));
  EXPECT_EQ(fetcher.sentAhead, (std::vector<std::string>{"/b.txt", "/c.txt", "/d.txt", "/e.txt", "/f.txt"}));
  // Requests sent ahead are taken up again at their document's turn, so none may be left over once
  // the queue is done.
  EXPECT_TRUE(ctx.requests.empty());

  ctx.urls.queue.clear();
  ctx.urls.meta.clear();
  fetcher.sentAhead.clear();
  // From here robots.txt counts. h is read at the first turn, but g only at the turn of /d.txt,
  // and until then /e.txt is not sent past it even though its own host is ready.
  ctx.settings.IRO = false;
  Queue({"/a.txt", "/b.txt", "/c.txt"});
  Queue({"/d.txt"}, "g");
  Queue({"/e.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  // /d.txt waits for robots.txt of g; /e.txt then goes ahead, h being read already.
  EXPECT_EQ(fetcher.sentAhead, (std::vector<std::string>{"/b.txt", "/c.txt", "/e.txt"}));
  EXPECT_EQ(fetcher.robotsHosts, (std::vector<std::string>{"h", "g"}));
}

// If the rewritten page could not be stored, the date must go, in the META entry as well as in the
// queue node. A date left there would make a later run in continue mode skip the document as
// already fetched.
TEST_F(GrabLoopRun, AScanWriteErrorForgetsTheDate) {
  ctx.scanOptions.follow.sites = {"h"};
  ctx.scanOptions.follow.extensions = {"HTML"};
  Queue({"/x.html"});
  // Every write to the stored file fails.
  ASSERT_EQ(mkdir((dir / "h").c_str(), 0700), 0);
  // The Linux device /dev/full can be opened, but writes to it fail for lack of space. The error
  // thus comes up while writing through the link and not when opening the file.
  ASSERT_EQ(symlink("/dev/full", (dir / "h/x.html").c_str()), 0);
  // Stands in for a successful fetch: it dates both records and hands over a complete body with
  // one link, so that the scan has something to rewrite.
  fetcher.onFetch = [](RunContext& c, FetchOutcome& o) {
    c.urls.currentMeta->lastModified = 784111777;
    c.urls.current->lastModified = 784111777;
    o.body.bytes = "<a href=y.html>";
    o.body.complete = true;
  };
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_NE(err.str().find("\n! Couldn't write to file '" + dir.path() + "/h/x.html'"), std::string::npos);
  EXPECT_EQ(ctx.urls.meta.Find("http://h/x.html")->lastModified, 0);
  EXPECT_EQ(ctx.urls.queue[0].lastModified, 0);
}

// The scan reads its deny patterns from the scan options: robots.txt must add
// to those, after the ones configured.
TEST_F(GrabLoopRun, RobotsPatternsJoinTheScansDenyList) {
  ctx.settings.IRO = false;
  ctx.scanOptions.follow.denied = {"http://h/configured*"};
  fetcher.robotsText = "User-agent: *\nDisallow: /private/\n";
  Queue({"/a.txt"});
  Queue({"/b.txt"}, "g");
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(fetcher.robotsHosts, (std::vector<std::string>{"h", "g"}));
  EXPECT_EQ(ctx.scanOptions.follow.denied,
            (WordList{"http://h/configured*", "http://h/private/*", "http://g/private/*"}));
  // Without RFC9309 the patterns in the deny list do the work: the rules are not fetched through
  // the other robots.txt path, and the scan gets no robotsAllow callback.
  EXPECT_TRUE(fetcher.robotsAsked.empty());
  EXPECT_FALSE(ctx.scanOptions.follow.robotsAllow);
}

// Stopping takes two steps: the loop unwinds with kStop and prints no total, then FinishStoppedRun
// writes the META file and returns the signal number. /b.txt stays pending because the signal came
// during its request, and the saved file still lists /c.txt, which was never asked.
TEST_F(GrabLoopRun, ASignalUnwindsToOneExitThatSavesTheMetaFile) {
  ctx.exitStepInstalled = true;
  fetcher.onFetch = [](RunContext& c, FetchOutcome&) {
    if (c.urls.current->path == "/b.txt") g_pendingSignal = SIGTERM;
  };
  Queue({"/a.txt", "/b.txt", "/c.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kStop);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/a.txt", "/b.txt"}));
  EXPECT_FALSE(ctx.urls.queue[1].done);  // stopped before its answer was recorded
  EXPECT_EQ(out.str().find("Grab complete"), std::string::npos);
  out.str("");
  EXPECT_EQ(FinishStoppedRun(ctx), SIGTERM);
  EXPECT_EQ(out.str(), "\n\nTerminating\nSignal: 15\n\nCreating a META file...Done.\n\n");
  EXPECT_NE(testkit::ReadFile(*ctx.settings.METAFILE).find("http://h/c.txt\t#\r\n"), std::string::npos);
}

TEST_F(GrabLoopRun, ADocumentWithoutItsEntryFailsTheInternalCheck) {
  // Adds a node directly, without the META entry that QueueUrl would have created. The loop relies
  // on each node having one, so it stops before the first request and records SIGABRT as the stop
  // signal.
  ctx.urls.queue.AddNode(Scheme::kHttp, "h", "/lost.txt", 80, 0, 0, nullptr, nullptr);
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kStop);
  EXPECT_EQ(err.str(), "Assertion failed: pMetaTrav, file Sweeper, line 1\n");
  EXPECT_EQ(ctx.stopSignal, SIGABRT);
  EXPECT_TRUE(fetcher.fetched.empty());
}

}  // namespace
}  // namespace trawler

namespace trawler {
namespace {

// Redirects followed by the grab loop: the target is queued behind the
// others and asked in its turn, under the rules of a link of that document.
class RedirectRun : public GrabLoopRun {
 protected:
  // The site and extension rules matter here because a redirect target must pass them as a link
  // would. REDIRECTS of 2 is the longest chain that is followed.
  RedirectRun() {
    ctx.settings.REDIRECTS = 2;
    ctx.scanOptions.follow.sites = {"h"};
    ctx.scanOptions.follow.extensions = {"txt", "html"};
  }
  // Dereferences the result of Find unchecked, so the URL must have been queued, or found in a
  // page, before.
  const Meta& EntryFor(const std::string& url) { return *ctx.urls.meta.Find(url); }
};

// The target /b.txt is hop 1 and /c.txt hop 2; /d.txt would be hop 3, over the limit of 2, so it
// is reported and not queued. /z.txt is asked before /b.txt because targets join the end of the
// queue. A redirect does not add to the depth, and /c.txt is done even though its target was
// refused, so it is not tried again.
TEST_F(RedirectRun, ChainsAreFollowedUpToTheLimit) {
  fetcher.locations = {{"/a.txt", "b.txt"}, {"/b.txt", "http://h/c.txt"}, {"/c.txt", "/d.txt"}};
  Queue({"/a.txt", "/z.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/a.txt", "/z.txt", "/b.txt", "/c.txt"}));
  EXPECT_NE(out.str().find("Redirected (301) to http://h/b.txt\n"), std::string::npos);
  EXPECT_NE(out.str().find("! Too many redirects (more than 2): http://h/d.txt\n"), std::string::npos);
  EXPECT_EQ(errorLog, (std::vector<std::string>{"! Too many redirects: http://h/c.txt\n\tlast to: http://h/d.txt"}));
  const Node& b = ctx.urls.queue[2];
  EXPECT_EQ(b.path, "/b.txt");
  EXPECT_EQ(b.depth, 0);
  // Parents are compared by address, which requires that nodes keep their place while the loop
  // appends to the queue.
  EXPECT_EQ(b.parent, &ctx.urls.queue[0]);
  EXPECT_EQ(b.redirectHops, 1);
  EXPECT_EQ(EntryFor("http://h/a.txt").redirectTarget, "http://h/b.txt");
  EXPECT_EQ(EntryFor("http://h/c.txt").redirectTarget, "");
  for (size_t i = 0; i < ctx.urls.queue.size(); ++i) EXPECT_TRUE(ctx.urls.queue[i].done) << i;
}

// A loop is found by comparing the target with the chain that led there: /s.txt points to itself
// once "#top" is dropped, and /b.txt points back to /a.txt. The target of /q.txt is already
// queued, so it is remembered but not fetched twice. The loop at /b.txt is logged last because
// /b.txt was queued behind the eight start documents.
TEST_F(RedirectRun, LoopsRefusalsAndDuplicates) {
  fetcher.locations = {{"/a.txt", "/b.txt"},    {"/b.txt", "/a.txt"},         {"/s.txt", "s.txt#top"},
                       {"/f.txt", "ftp://h/x"}, {"/o.txt", "http://o/x.txt"}, {"/e.txt", "/x.gif"},
                       {"/q.txt", "/z.txt"},    {"/c.txt", "/a\r\nX: y"}};
  Queue({"/a.txt", "/s.txt", "/f.txt", "/o.txt", "/e.txt", "/q.txt", "/c.txt", "/z.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/a.txt", "/s.txt", "/f.txt", "/o.txt", "/e.txt", "/q.txt", "/c.txt",
                                                 "/z.txt", "/b.txt"}));
  const std::string notHttp =
      "http://h/f.txt is moved permanently to:\nftp://h/x\nnot followed: the location is not an http or https URL\n";
  // The CR and LF of the location are logged as %0D%0A, so a server cannot break up the lines of
  // the log.
  const std::string controlCharacters =
      "http://h/c.txt is moved permanently to:\n/a%0D%0AX: y\nnot followed: the location holds control characters\n";
  EXPECT_EQ(errorLog, (std::vector<std::string>{
                          "! Redirect loop: http://h/s.txt\n\tredirected to: http://h/s.txt",
                          notHttp,
                          "http://h/o.txt is moved permanently to:\nhttp://o/x.txt\nnot followed: the site rules\n",
                          "http://h/e.txt is moved permanently to:\n/x.gif\nnot followed: MASK or EXTENSIONS\n",
                          controlCharacters,
                          "! Redirect loop: http://h/b.txt\n\tredirected to: http://h/a.txt",
                      }));
  EXPECT_EQ(EntryFor("http://h/q.txt").redirectTarget, "http://h/z.txt");
  EXPECT_EQ(EntryFor("http://h/a.txt").redirectTarget, "");  // a loop is not remembered
}

TEST_F(RedirectRun, AStubLeadsToTheTargetAndARememberedRedirectIsDoneInContinueMode) {
  fetcher.locations = {{"/old.html", "/sub/new.txt"}};
  Queue({"/old.html"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/old.html", "/sub/new.txt"}));
  EXPECT_NE(testkit::ReadFile(dir / "h/old.html").find("url=sub/new.txt"), std::string::npos);

  // The next run in continue mode: the redirecting entry counts as done.
  ctx.urls.queue.clear();
  fetcher.fetched.clear();
  ctx.modes.continueMode = true;
  // The META entries were kept, so the entry still holds the redirect target from the first run.
  // The node has to be given that entry by hand, because AddNode alone would fail the loop's
  // internal check.
  ctx.urls.queue.AddNode(Scheme::kHttp, "h", "/old.html", 80, 0, 0, nullptr, nullptr).meta =
      ctx.urls.meta.Find("http://h/old.html");
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_TRUE(fetcher.fetched.empty());
}

}  // namespace
}  // namespace trawler

namespace trawler {
namespace {

// With MODERN, a document that pages link to but that could not be fetched
// leaves a page saying so at its local name; a copy stored before stays.
TEST_F(GrabLoopRun, FailedDocumentsFoundInPagesLeaveAStub) {
  ctx.settings.MODERN = true;
  // Leaves room for documents one level below the start page; /gone.txt and /kept.txt are queued
  // as links of /page.txt.
  ctx.urls.rules.MAXDEEP = 5;
  fetcher.script["/gone.txt"] = {FetchResult::kFailed};
  fetcher.script["/kept.txt"] = {FetchResult::kFailed};
  fetcher.script["/top.txt"] = {FetchResult::kFailed};
  fetcher.onFetch = [](RunContext& c, FetchOutcome& o) {
    if (c.urls.current->path == "/gone.txt") o.statusText = "404 Not Found";
  };
  Queue({"/top.txt", "/page.txt"});
  std::filesystem::create_directories(dir / "h");
  testkit::WriteFile(dir / "h/kept.txt", "stored before");
  // While current is set, QueueUrl records that document as the parent of what it queues. The
  // parent is what sets these two apart from /top.txt, which fails as well but gets no stub.
  ctx.urls.current = &ctx.urls.queue[1];  // found in /page.txt
  Queue({"/gone.txt", "/kept.txt"});
  ctx.urls.current = nullptr;
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  const std::string stub = testkit::ReadFile(dir / "h/gone.txt");
  EXPECT_NE(stub.find("could not be fetched (the server answered 404 Not Found)"), std::string::npos) << stub;
  EXPECT_NE(stub.find("<a href=\"http://h/gone.txt\">http://h/gone.txt</a>"), std::string::npos) << stub;
  EXPECT_EQ(testkit::ReadFile(dir / "h/kept.txt"), "stored before");
  EXPECT_FALSE(testkit::FileExists(dir / "h/top.txt"));  // a start URL: no page links to it
}

// What one request of a document came to, as the fetcher leaves it in the context.
struct Reply {
  FetchResult result;
  // Left empty when no status line came at all, which the exit status tells apart from an error
  // answer.
  std::string statusText = "";
  bool certificateRefused = false;
};

const Reply kFine{FetchResult::kOk, "200 OK"};
const Reply kUnchanged{FetchResult::kNotModified, "304 Not Modified"};
const Reply kNotFound{FetchResult::kFailed, "404 Not Found"};
const Reply kServerFault{FetchResult::kFailed, "500 Internal Server Error"};
const Reply kNoAnswer{FetchResult::kFailed};
// The status was good but the body broke off. It counts as a network failure (4) and not as an
// error answer of the server (8).
const Reply kCutAfterHeaders{FetchResult::kFailed, "200 OK"};
const Reply kCertificateRefused{FetchResult::kFailed, "", true};
const Reply kUnauthorized{FetchResult::kAuthRequired, "401 Unauthorized"};
const Reply kNotStored{FetchResult::kWriteError, "200 OK"};

struct FailStatusCase {
  // Also serves as the test name, for which GoogleTest accepts only letters, digits and
  // underscores and which must be unique in the suite.
  const char* label;
  std::map<std::string, std::vector<Reply>> replies;  // by path, in the order asked
  // The exit status: 0 when nothing is left failed, otherwise the lowest number among the failures
  // left. The rows use 3 for not stored, 4 for no answer, 5 for a refused certificate, 6 for
  // unauthorized and 8 for an error answer.
  int expected;
  int maxTries = 1;
  RealmTable realms = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailStatusCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailStatusCase& c, std::ostream* os) { *os << c.label; }

class FailStatusRun : public GrabLoopRun, public ::testing::WithParamInterface<FailStatusCase> {};

TEST_P(FailStatusRun, TheGravestFailureLeftAtTheEndCounts) {
  const FailStatusCase& c = GetParam();
  ctx.settings.FAILSTATUS = true;
  ctx.settings.MAXTRIES = c.maxTries;
  ctx.settings.realms = c.realms;
  // Runs in step with fetcher.script: the script supplies the result of a request, this supplies
  // the status text and certificate flag for the same request. Both are filled from the same
  // replies in one loop.
  std::map<std::string, std::deque<Reply>> pending;
  for (const auto& [path, replies] : c.replies) {
    pending[path].assign(replies.begin(), replies.end());
    for (const Reply& reply : replies) fetcher.script[path].push_back(reply.result);
    Queue({path.c_str()});
  }
  fetcher.onFetch = [&pending](RunContext& run, FetchOutcome& o) {
    std::deque<Reply>& replies = pending[std::string(run.urls.current->path)];
    ASSERT_FALSE(replies.empty()) << run.urls.current->path << " asked once too often";
    // As the network fetcher: a status is written only when one came.
    if (!replies.front().statusText.empty()) o.statusText = replies.front().statusText;
    o.certificateRefused = replies.front().certificateRefused;
    replies.pop_front();
  };
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(ctx.failures.ExitStatus(), c.expected);
  // The other half of the check in the hook: that one catches a request too many, this one a retry
  // that did not take place.
  for (const auto& [path, replies] : pending) EXPECT_TRUE(replies.empty()) << path << " was asked less often";
}

// Only the state after the last pass counts. In still_failing_in_the_last_pass the refused
// certificate (5) of /a.txt is forgotten once the second pass fetches it, which leaves the 404 of
// /b.txt and status 8. In the_last_pass_decides the early 4 gives way to 8 for the same document.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailStatusRun,
    ::testing::Values(
        FailStatusCase{"nothing_failed", {{"/a.txt", {kFine}}, {"/b.txt", {kUnchanged}}}, 0},
        FailStatusCase{"not_found", {{"/a.txt", {kFine}}, {"/b.txt", {kNotFound}}}, 8},
        FailStatusCase{"server_fault", {{"/a.txt", {kServerFault}}}, 8},
        FailStatusCase{"no_answer", {{"/a.txt", {kNoAnswer}}}, 4},
        FailStatusCase{"cut_after_a_good_status", {{"/a.txt", {kCutAfterHeaders}}}, 4},
        FailStatusCase{"certificate_refused", {{"/a.txt", {kCertificateRefused}}}, 5},
        FailStatusCase{"unauthorized_without_realm", {{"/a.txt", {kUnauthorized}}}, 6},
        FailStatusCase{"unauthorized_with_the_realm_too",
                       {{"/a.txt", {kUnauthorized, kUnauthorized}}},
                       6,
                       1,
                       {RealmEntry{"h", std::nullopt, "eDp5"}}},
        // The second request's outcome stands on its own: nothing of the 401 is left.
        FailStatusCase{"no_answer_after_a_401",
                       {{"/a.txt", {kUnauthorized, kNoAnswer}}},
                       4,
                       1,
                       {RealmEntry{"h", std::nullopt, "eDp5"}}},
        FailStatusCase{"not_stored", {{"/a.txt", {kNotStored}}, {"/b.txt", {kNoAnswer}}}, 3},
        FailStatusCase{
            "lowest_wins", {{"/a.txt", {kNotFound}}, {"/b.txt", {kUnauthorized}}, {"/c.txt", {kNoAnswer}}}, 4},
        FailStatusCase{"lowest_wins_over_certificate",
                       {{"/a.txt", {kNotFound}}, {"/b.txt", {kCertificateRefused}}, {"/c.txt", {kUnauthorized}}},
                       5},
        FailStatusCase{"fetched_in_a_later_pass", {{"/a.txt", {kNoAnswer, kFine}}, {"/b.txt", {kFine}}}, 0, 2},
        FailStatusCase{"the_last_pass_decides", {{"/a.txt", {kNoAnswer, kNotFound}}}, 8, 2},
        FailStatusCase{"still_failing_in_the_last_pass",
                       {{"/a.txt", {kCertificateRefused, kFine}}, {"/b.txt", {kNotFound, kNotFound}}},
                       8,
                       2}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace trawler

namespace trawler {
namespace {

// robots.txt read as RFC 9309 reads it. The start page links the paths of
// kLinked; which of them are fetched shows what the host's robots.txt allowed.
class Rfc9309Run : public GrabLoopRun {
 protected:
  Rfc9309Run() {
    ctx.settings.IRO = false;
    ctx.settings.RFC9309 = true;
    ctx.urls.rules.MAXDEEP = 5;
    ctx.scanOptions.follow.sites = {"h"};
    ctx.scanOptions.follow.extensions = {"txt", "html"};
    // Only the start page gets links; the other documents return early with the body untouched.
    // The body must be marked complete for its links to be scanned and queued.
    fetcher.onFetch = [](RunContext& c, FetchOutcome& o) {
      if (c.urls.current->path != "/index.html") return;
      o.body.bytes.clear();
      for (const char* path : kLinked) o.body.bytes += std::string("<a href=\"") + path + "\">";
      o.body.complete = true;
    };
  }

  static constexpr const char* kLinked[] = {"/a.txt", "/private/b.txt", "/private/ok.txt", "/c.txt?q=1", "/c.txt?r=1"};
  // What is fetched when nothing is refused: the start page, then its links in page order.
  static inline const std::vector<std::string> kAll = {"/index.html",     "/a.txt",     "/private/b.txt",
                                                       "/private/ok.txt", "/c.txt?q=1", "/c.txt?r=1"};
  static inline const std::vector<std::string> kNothing = {};
};

// In the "rules" row our group replaces "*" entirely. /private/ok.txt is fetched because
// "/private/ok" is longer than "/private/", /a.txt because Allow wins between equally long rules,
// and /c.txt?q=1 is refused by the wildcard. A 4xx answer, 401 and 403 included, means no rules; a
// 5xx, silence or an unusable redirect means nothing on the host is fetched, not even the start
// page.
TEST_F(Rfc9309Run, TheAnswerToRobotsTxtDecidesWhichLaterReferencesAreFollowed) {
  const std::string kUnreachable = "! robots.txt of h unreachable: references to h are not followed this run\n";
  using Replies = std::map<std::string, ScriptedFetcher::RobotsReply>;
  // Five redirects lead from h to the rules on f; a sixth is one too many.
  Replies chain = {{"h/robots.txt", {302, "", "http://b/robots.txt"}},
                   {"b/robots.txt", {301, "", "http://c/robots.txt"}},
                   {"c/robots.txt", {301, "", "//d/robots.txt"}},
                   {"d/robots.txt", {303, "", "http://e/robots.txt"}},
                   {"e/robots.txt", {307, "", "https://f:8443/rules?for=all"}},
                   {"f/rules?for=all", {200, "User-agent: *\nDisallow: /private/\n"}}};
  Replies tooLong = chain;
  // Replaces the rules at the end of the chain with a sixth redirect. The host then counts as
  // unreachable, the same as with a 503.
  tooLong["f/rules?for=all"] = {308, "", "/robots.txt"};

  struct Case {
    const char* label;
    Replies replies;
    std::vector<std::string> fetched;
    std::string err;
  } cases[] = {
      // Our group wins over "*"; the longest match decides, Allow on a tie.
      {"rules",
       {{"h/robots.txt",
         {200,
          "User-agent: *\nDisallow: /\n\nUser-agent: Trawler/2\nDisallow: /private/\nAllow: /private/ok\n"
          "Disallow: /*?q=\nDisallow: /a.txt\nAllow: /a.txt\n"}}},
       {"/index.html", "/a.txt", "/private/ok.txt", "/c.txt?r=1"},
       ""},
      {"no rule for us", {{"h/robots.txt", {200, "User-agent: other\nDisallow: /\n"}}}, kAll, ""},
      {"404", {{"h/robots.txt", {404}}}, kAll, ""},
      {"403", {{"h/robots.txt", {403}}}, kAll, ""},
      {"401", {{"h/robots.txt", {401}}}, kAll, ""},
      {"503", {{"h/robots.txt", {503}}}, kNothing, kUnreachable},
      {"500", {{"h/robots.txt", {500}}}, kNothing, kUnreachable},
      {"no answer", {{"h/robots.txt", {0}}}, kNothing, kUnreachable},
      {"a redirect without a usable Location",
       {{"h/robots.txt", {301, "", "ftp://h/robots.txt"}}},
       kNothing,
       kUnreachable},
      {"five redirects", chain, {"/index.html", "/a.txt", "/c.txt?q=1", "/c.txt?r=1"}, ""},
      {"six redirects", tooLong, kNothing, kUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ctx.urls.queue.clear();
    ctx.urls.meta.clear();
    // Needed so that robots.txt is asked anew; with the old registry h would keep the answer of
    // the previous row.
    ctx.robots = RobotsRegistry();
    fetcher.fetched.clear();
    fetcher.robotsAsked.clear();
    fetcher.robotsReplies = c.replies;
    err.str("");
    Queue({"/index.html"});
    ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
    EXPECT_EQ(Fetched(), c.fetched);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_TRUE(ctx.scanOptions.follow.denied.empty());  // no DENY patterns: the rules are asked
  }
  // The last chain went straight from server to server, each asked once.
  EXPECT_EQ(fetcher.robotsAsked, (std::vector<std::string>{"h/robots.txt", "b/robots.txt", "c/robots.txt",
                                                           "d/robots.txt", "e/robots.txt", "f/rules?for=all"}));
}

// Every document is checked at its turn, the one whose turn asked for
// robots.txt and those queued before it included, and none is sent ahead; a
// redirect to a refused target names the rule as a refused reference does.
TEST_F(Rfc9309Run, RulesApplyAtEveryTurnAndToRedirectTargets) {
  ctx.settings.REDIRECTS = 2;
  ctx.settings.CONNECTIONS = 4;
  fetcher.onFetch = nullptr;
  // "/$" matches the bare root path only and, being longer than "/", wins there. Of the whole host
  // just "/" may be fetched.
  fetcher.robotsReplies = {{"h/robots.txt", {200, "User-agent: *\nDisallow: /\nAllow: /$\n"}}};
  fetcher.locations = {{"/", "/moved.txt"}};
  Queue({"/start.txt", "/", "/queued.txt"});
  // Set by hand, since Queue made all three start documents. It shows that the log names the
  // referring page when there is one.
  ctx.urls.queue[2].parent = &ctx.urls.queue[1];
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/"}));
  EXPECT_TRUE(fetcher.sentAhead.empty());
  EXPECT_EQ(errorLog, (std::vector<std::string>{
                          "! Disallowed by robots.txt: http://h/start.txt\n\tfirst reference: [Top]",
                          "http://h/ is moved permanently to:\n/moved.txt\nnot followed: DENY or robots.txt\n",
                          "! Disallowed by robots.txt: http://h/queued.txt\n\tfirst reference: http://h/"}));
  EXPECT_NE(out.str().find("! robots.txt disallows http://h/start.txt: not fetched\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("File: /start.txt"), std::string::npos) << out.str();
  // A refused document is finished, not failed, so later passes do not come back to it.
  EXPECT_TRUE(ctx.urls.queue[0].done);
  EXPECT_EQ(fetcher.robotsAsked, (std::vector<std::string>{"h/robots.txt"}));
  // The rules stay with their host, whatever the case of its name.
  EXPECT_FALSE(ctx.robots.Allowed("H", "/start.txt"));
  EXPECT_TRUE(ctx.robots.Allowed("g", "/start.txt"));
}

// The scripted 503 would block the whole host if it were asked for, so fetching everything shows
// that IRO keeps robots.txt from being requested even with RFC9309 on.
TEST_F(Rfc9309Run, IroWins) {
  ctx.settings.IRO = true;
  fetcher.robotsReplies = {{"h/robots.txt", {503}}};
  Queue({"/index.html"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), kAll);
  EXPECT_TRUE(fetcher.robotsAsked.empty());
  EXPECT_TRUE(fetcher.robotsHosts.empty());
  EXPECT_EQ(err.str(), "");
}

// A Crawl-delay raises the pause after each request to its host (never
// above the cap); a host with a pause never gets a request sent ahead.
TEST_F(Rfc9309Run, CrawlDelayIsAPausePerHost) {
  // Drops the fixture's start page, as the documents are queued directly. On g only /y.txt goes
  // ahead; /a.txt waits for robots.txt of h, and /b.txt is held by the delay of h, 0.02 seconds or
  // 20 milliseconds.
  fetcher.onFetch = nullptr;
  fetcher.robotsReplies = {{"h/robots.txt", {200, "User-agent: *\nCrawl-delay: 0.02\n"}}, {"g/robots.txt", {404}}};
  Queue({"/x.txt", "/y.txt"}, "g");
  Queue({"/a.txt", "/b.txt"});
  ASSERT_EQ(RunGrabLoop(ctx), Flow::kGoOn);
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/x.txt", "/y.txt", "/a.txt", "/b.txt"}));
  EXPECT_EQ(fetcher.sentAhead, (std::vector<std::string>{"/y.txt"}));
  // A pause after each request to h, none after those to g.
  EXPECT_EQ(testkit::CountOccurrences(out.str(), "Zzzz"), 2u) << out.str();
  EXPECT_GT(out.str().find("Zzzz"), out.str().find("File: /a.txt")) << out.str();
  EXPECT_EQ(PauseMillisecondsFor(ctx, "H"), 20);
  EXPECT_EQ(PauseMillisecondsFor(ctx, "g"), 0);

  // The longer of the Crawl-delay and PAUSE applies: 0.5 gives 500, but 700 when PAUSE is 700.
  // Delays above 30 seconds are cut to 30000 milliseconds, even 99999999999, while "1e9" is not
  // accepted as a number and gives no delay.
  struct Case {
    const char* delay;
    int pause;
    int64_t milliseconds;
  } cases[] = {
      {"0.5", 0, 500}, {"0.5", 700, 700}, {"30", 0, 30000}, {"31", 0, 30000}, {"1e9", 0, 0}, {"99999999999", 0, 30000},
  };
  for (const Case& c : cases) {
    ctx.robots = RobotsRegistry();
    ctx.settings.PAUSE = c.pause;
    std::ostringstream quiet;
    // Feeds the rules to the registry directly, without a run of the loop. The callback takes the
    // fetcher's part by writing robots.txt to the given file and setting the status.
    ctx.robots.ReadRules(
        RobotsRequest{Scheme::kHttp, "h"},
        [&c](const RobotsRequest&, const std::string& tempFile, RobotsAnswer& answer) {
          answer.status = 200;
          // The stream is a temporary, so the file is flushed and closed at the end of this
          // statement, before the registry reads it.
          std::ofstream(tempFile) << "User-agent: *\nCrawl-delay: " << c.delay << "\n";
          return FetchResult::kOk;
        },
        quiet, quiet);
    EXPECT_EQ(PauseMillisecondsFor(ctx, "h"), c.milliseconds) << c.delay << " " << c.pause;
  }
  ctx.settings.RFC9309 = false;  // the delay read before is not asked then
  EXPECT_EQ(PauseMillisecondsFor(ctx, "h"), 0);
}

}  // namespace
}  // namespace trawler
