// A running grab stops in order on a signal: the termination text, the META
// file, and the signal's number as the exit status.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/meta_fixture.h"
#include "tests/process.h"
#include "tests/trawler_run.h"

namespace trawler::testkit {
namespace {

// Starts a grab that pauses after every request and sends `signal` during the first pause.
ProcessResult GrabUntilSignal(const TempDir& dir, int signal, std::vector<std::string> extraArgs = {}) {
  // Port 9 on loopback refuses connections, so every request fails at once.
  TrawlerRun run{.dir = dir.path(),
                 .config =
                     "URL http://127.0.0.1:9/a.html http://127.0.0.1:9/b.html\nNICE 1\nMAXTRIES 100\n"
                     "EXT HTM\n",
                 .args = {"t.trw"},
                 .timeoutSeconds = 60};
  run.args.insert(run.args.end(), extraArgs.begin(), extraArgs.end());
  bool sent = false;
  run.onOutput = [&](int pid, const std::string& out) {
    if (!sent && out.find("Zzzz") != std::string::npos) {
      sent = true;
      kill(pid, signal);
    }
  };
  return RunTrawler(run);
}

TEST(Signals, EachSignalEndsTheGrabInOrder) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    TempDir dir;
    ProcessResult r = GrabUntilSignal(dir, signal);
    ASSERT_FALSE(r.timedOut) << signal;
    EXPECT_EQ(r.termSignal, 0) << signal;
    EXPECT_EQ(r.exitStatus, signal);
    std::string tail = "\n\nTerminating\nSignal: " + std::to_string(signal) + "\n\nCreating a META file...Done.\n\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(r.out.find("Grab complete"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "grabbed/Meta.Dat"),
              MetaFileText({"http://127.0.0.1:9/a.html\t#", "http://127.0.0.1:9/b.html\t#"}));
  }
}

TEST(Signals, CheckOnlyModeKeepsTheMetaFileOnSignal) {
  TempDir dir;
  ProcessResult r = GrabUntilSignal(dir, SIGINT, {"-c"});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, SIGINT);
  EXPECT_NE(r.out.find("\n\nTerminating\nSignal: 2\n\nCreating a META file...Done.\n\n"), std::string::npos);
  EXPECT_FALSE(FileExists(dir / "grabbed/Meta.Dat"));
}

}  // namespace
}  // namespace trawler::testkit
