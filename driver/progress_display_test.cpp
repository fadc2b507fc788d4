#include "driver/progress_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sstream>

namespace trawler {
namespace {

// A pseudo-terminal 40 columns wide; the display only asks its descriptor
// whether it is a terminal and how wide, and writes through the run's streams.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 24;
    ioctl(master, TIOCSWINSZ, &size);
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

constexpr const char* kFirstLine = "\r0/0 docs | 0 B | 0 B/s | 0 failed\x1b[K";
constexpr const char* kAfterFailure = "\r0/0 docs | 0 B | 0 B/s | 1 failed\x1b[K";

TEST(ProgressDisplay, StandsForTheOutputStreamAndKeepsErrorsOnLinesOfTheirOwn) {
  Terminal terminal;
  ASSERT_GE(terminal.slave, 0);
  std::ostringstream out, err;
  RunContext ctx(out, err);
  ctx.settings.PROGRESS = true;
  ctx.outFd = ctx.errFd = terminal.slave;
  out << "before\n";
  {
    ProgressDisplay display(ctx);
    ASSERT_TRUE(display.active());
    EXPECT_EQ(ctx.progress, &display);
    ctx.out << "Connect: example.org\nFile: /\n";
    EXPECT_EQ(out.str(), std::string("before\n") + kFirstLine);
    // An error clears the line first; one that ends mid-line keeps it, and
    // the status goes on the next line, drawn at once.
    ctx.err << "It's the time of the hang up...";
    EXPECT_EQ(out.str(), std::string("before\n") + kFirstLine + "\r\x1b[K");
    display.Record(true);
    EXPECT_EQ(out.str(), std::string("before\n") + kFirstLine + "\r\x1b[K\n" + kAfterFailure);
  }
  EXPECT_EQ(err.str(), "It's the time of the hang up...");
  // The last counts once more, then both streams are the run's own again.
  EXPECT_EQ(ctx.progress, nullptr);
  ctx.out << "\n\nGrab complete";
  ctx.err << "! late";
  EXPECT_EQ(out.str(),
            std::string("before\n") + kFirstLine + "\r\x1b[K\n" + kAfterFailure + kAfterFailure + "\n\nGrab complete");
  EXPECT_EQ(err.str(), "It's the time of the hang up...! late");
}

TEST(ProgressDisplay, DoesNothingWithoutBothTheKeywordAndATerminal) {
  Terminal terminal;
  ASSERT_GE(terminal.slave, 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  struct Case {
    bool keyword;
    int outFd;
  };
  for (const Case& c : {Case{false, terminal.slave}, Case{true, pipeEnds[1]}, Case{true, -1}}) {
    std::ostringstream out, err;
    RunContext ctx(out, err);
    ctx.settings.PROGRESS = c.keyword;
    ctx.outFd = ctx.errFd = c.outFd;
    {
      ProgressDisplay display(ctx);
      EXPECT_FALSE(display.active());
      EXPECT_EQ(ctx.progress, nullptr);
      ctx.out << "Connect: example.org\n";
      ctx.err << "! error\n";
    }
    EXPECT_EQ(out.str(), "Connect: example.org\n") << c.keyword << " " << c.outFd;
    EXPECT_EQ(err.str(), "! error\n");
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
}  // namespace trawler
