#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

namespace trawler {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenDevNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

std::atomic<int> g_alarms{0};

TEST(WriteAll, LargeBufferArrivesWholeThroughInterruptedWrites) {
  // A timer signal without SA_RESTART interrupts the writes blocked on the
  // full pipe: some return part of the bytes, some fail with EINTR.
  struct sigaction onAlarm {};
  onAlarm.sa_handler = [](int) { ++g_alarms; };
  sigemptyset(&onAlarm.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &onAlarm, &previous), 0);
  g_alarms = 0;

  std::string bytes(8 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  // The reader must not take the signal: it starts with the signal blocked.
  sigset_t alarmOnly, before;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarmOnly, &before), 0);
  std::string received;
  std::thread reader([&] {
    char block[4096];
    for (size_t reads = 0;; ++reads) {
      const ssize_t got = ::read(readEnd.get(), block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      received.append(block, static_cast<size_t>(got));
      if (reads % 16 == 0) ::usleep(200);  // keeps the writer waiting
    }
  });
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);

  const itimerval every{{0, 300}, {0, 300}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  const bool written = WriteAll(writeEnd.get(), bytes);
  const itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  writeEnd.reset();  // the reader sees the end
  reader.join();
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_TRUE(written);
  EXPECT_GT(g_alarms.load(), 0);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, FailureKeepsTheWritesErrno) {
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  errno = 0;
  EXPECT_FALSE(WriteAll(full.get(), "page"));
  EXPECT_EQ(errno, ENOSPC);

  UniqueFd readOnly(OpenDevNull());
  errno = 0;
  EXPECT_FALSE(WriteAll(readOnly.get(), "page"));
  EXPECT_EQ(errno, EBADF);

  // Nothing to write: nothing is tried.
  EXPECT_TRUE(WriteAll(-1, ""));
}

TEST(UniqueFd, ClosesOnDestructionAndOnMoveAssignment) {
  int first = -1, second = -1;
  {
    UniqueFd a(OpenDevNull());
    UniqueFd b(OpenDevNull());
    first = a.get();
    second = b.get();
    ASSERT_TRUE(IsOpen(first) && IsOpen(second));
    a = std::move(b);  // a's own descriptor closes; b's moves over
    EXPECT_FALSE(IsOpen(first));
    EXPECT_EQ(a.get(), second);
    EXPECT_FALSE(b.valid());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move): on purpose
    UniqueFd c(std::move(a));
    EXPECT_EQ(c.get(), second);
    EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move): on purpose
    EXPECT_TRUE(IsOpen(second));
  }
  EXPECT_FALSE(IsOpen(second));

  // reset closes the old descriptor and takes the new one.
  UniqueFd d(OpenDevNull());
  const int old = d.get();
  const int fresh = OpenDevNull();
  d.reset(fresh);
  EXPECT_FALSE(IsOpen(old));
  EXPECT_EQ(d.get(), fresh);

  // A close that fails on the way out does not disturb errno.
  ASSERT_FALSE(IsOpen(1000));
  errno = ENOSPC;
  { UniqueFd stale(1000); }
  EXPECT_EQ(errno, ENOSPC);
}

TEST(UniqueFd, ReleaseGivesUpOwnership) {
  int fd = -1;
  {
    UniqueFd a(OpenDevNull());
    fd = a.release();
    EXPECT_FALSE(a.valid());
  }
  EXPECT_TRUE(IsOpen(fd));
  ::close(fd);
}

TEST(UniqueFd, CloseReportsAndLeavesNothingForTheDestructor) {
  int reused = -1;
  {
    UniqueFd a(OpenDevNull());
    const int fd = a.get();
    EXPECT_TRUE(a.Close());
    EXPECT_FALSE(a.valid());
    EXPECT_FALSE(IsOpen(fd));
    reused = OpenDevNull();  // the lowest free number: the one just closed
    ASSERT_EQ(reused, fd);
  }
  EXPECT_TRUE(IsOpen(reused));  // a's destructor left it alone
  ::close(reused);

  UniqueFd none;
  EXPECT_FALSE(none.Close());
  EXPECT_EQ(errno, EBADF);
}

TEST(ReadWholeFile, EverythingOrNothing) {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "fileio.XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i % 251);  // NUL bytes too; several blocks
  const std::string big = dir + "/big";
  const std::string empty = dir + "/empty";
  std::ofstream(big, std::ios::binary) << content;
  std::ofstream(empty, std::ios::binary).flush();

  EXPECT_EQ(ReadWholeFile(big), content);
  EXPECT_EQ(ReadWholeFile(empty), "");
  EXPECT_EQ(ReadWholeFile(dir + "/absent"), std::nullopt);
  EXPECT_EQ(ReadWholeFile(dir), std::nullopt);  // a directory cannot be read
  // A file whose size the system does not know ahead is read to its end.
  const std::optional<std::string> status = ReadWholeFile("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
  // A limit reads the start only, across block boundaries too.
  for (size_t limit : {size_t{0}, size_t{38}, size_t{70000}, content.size(), content.size() + 1})
    EXPECT_EQ(ReadWholeFile(big, limit), content.substr(0, limit)) << limit;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace trawler
