#include "tests/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace trawler::testkit {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                       unsigned short columns) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* slaveName = ptsname(master_);
  if (!slaveName) return;
  const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  // Read before the program exists: once it runs, it may change them at any moment.
  if (tcgetattr(slave, &initial_) != 0) {
    close(slave);
    return;
  }
  if (columns > 0) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) {
      close(slave);
      return;
    }
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // The child: a new session whose controlling terminal is the slave. The
    // descriptors that dup2 makes do not close on exec.
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(125);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) {
      close(slave);
    } else {
      fcntl(slave, F_SETFD, 0);  // it is one of the three itself: it stays open across exec
    }
    if (chdir(workDir.c_str()) != 0) _exit(126);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The program holds the slave side alone: once it has ended, the master
  // reads what it showed to the end and then reports the close.
  close(slave);
  if (pid > 0) pid_ = pid;
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(master_, bytes.data(), bytes.size());
    if (done <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(done));
  }
}

void PtySession::Collect(int timeoutMs) {
  if (closed_) return;
  pollfd input{master_, POLLIN, 0};
  const int ready = poll(&input, 1, timeoutMs);
  if (ready < 0 && errno == EINTR) return;
  if (ready <= 0) return;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, static_cast<size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    closed_ = true;  // EIO: the slave side is closed and nothing is left to read
  }
}

bool PtySession::WaitFor(std::string_view text, size_t from, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (output_.size() >= from && output_.find(text, from) != std::string::npos) return true;
    const int left = MsLeft(deadline);
    if (left == 0 || closed_) return false;
    Collect(std::min(left, 100));
  }
}

int PtySession::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Both the end of the process and the end of what it showed: the last
  // output may still be on its way through the terminal when the process is
  // already gone.
  for (;;) {
    if (!reaped_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = status;
      }
    }
    if (reaped_ && closed_) return status_;
    const int left = MsLeft(deadline);
    if (left == 0) return -1;
    if (!closed_) {
      Collect(std::min(left, 50));
    } else {
      poll(nullptr, 0, std::min(left, 5));  // the terminal is closed; the process is on its way out
    }
  }
}

bool PtySession::Settings(termios& settings) const { return master_ >= 0 && tcgetattr(master_, &settings) == 0; }

}  // namespace trawler::testkit
