#include "tests/pty_session.h"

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
  slave_ = open(slaveName, O_RDWR | O_NOCTTY);
  if (slave_ < 0) return;
  if (columns > 0) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) return;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    // The child: a new session whose controlling terminal is the slave.
    setsid();
    if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(125);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (slave_ > 2) close(slave_);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pid_ = pid;
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (slave_ >= 0) close(slave_);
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
  pollfd input{master_, POLLIN, 0};
  if (poll(&input, 1, timeoutMs) <= 0 || !(input.revents & POLLIN)) return;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) output_.append(buffer, static_cast<size_t>(got));
}

bool PtySession::WaitFor(std::string_view text, size_t from, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (output_.size() >= from && output_.find(text, from) != std::string::npos) return true;
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    Collect(std::min(left, 100));
  }
}

int PtySession::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reaped_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = status;
      break;
    }
    const int left = MsLeft(deadline);
    if (left == 0) return -1;
    Collect(std::min(left, 50));
  }
  // What the program showed last.
  for (size_t before = output_.size() + 1; before != output_.size();) {
    before = output_.size();
    Collect(0);
  }
  return status_;
}

bool PtySession::Settings(termios& settings) const { return slave_ >= 0 && tcgetattr(slave_, &settings) == 0; }

}  // namespace trawler::testkit
