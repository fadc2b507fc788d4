#include "realmgen/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "base/limits.h"

namespace trawler {

namespace {

constexpr int kEscWaitMs = 50;

// Shared with the signal handlers, which may only restore and re-raise.
struct SavedTerminal {
  int fd = -1;
  struct termios original {};
  struct termios raw {};
  volatile sig_atomic_t raw_on = 0;
};
SavedTerminal g_saved;
bool g_atexitRegistered = false;

// The signals that end the program, and the stop and continue pair.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGTSTP, SIGCONT};
struct sigaction g_previous[std::size(kHandled)];

void Restore() {
  if (g_saved.raw_on) {
    tcsetattr(g_saved.fd, TCSANOW, &g_saved.original);
    g_saved.raw_on = 0;
  }
}

void InstallHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// Gives every handled signal the action it had before raw mode. A signal
// that the program was started with ignored (a background job of a shell
// without job control) was left ignored all along.
void PutBackHandlers() {
  for (size_t i = 0; i < std::size(kHandled); ++i) sigaction(kHandled[i], &g_previous[i], nullptr);
}

// Only async-signal-safe calls below.
void OnFatalSignal(int sig) {
  const int saved = errno;
  Restore();
  // The handler was reset to the default on entry; the signal is blocked
  // until this returns, and then ends the process as it would have.
  raise(sig);
  errno = saved;
}

void OnContinue(int);

void OnStop(int sig) {
  const int saved = errno;
  const bool wasRaw = g_saved.raw_on;
  Restore();
  g_saved.raw_on = wasRaw;  // remembered for the continue
  InstallHandler(SIGTSTP, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  if (g_saved.raw_on) tcsetattr(g_saved.fd, TCSANOW, &g_saved.raw);
  errno = saved;
}

}  // namespace

RawMode::RawMode(int fd) {
  if (!isatty(fd)) return;
  struct termios original {};
  if (tcgetattr(fd, &original) != 0) return;
  struct termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_saved.fd = fd;
  g_saved.original = original;
  g_saved.raw = raw;
  // Handlers and the exit hook first, so that no way out misses the restore.
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    sigaction(kHandled[i], nullptr, &g_previous[i]);
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    if (kHandled[i] == SIGTSTP) {
      InstallHandler(SIGTSTP, OnStop, SA_RESTART);
    } else if (kHandled[i] == SIGCONT) {
      InstallHandler(SIGCONT, OnContinue, SA_RESTART);
    } else {
      InstallHandler(kHandled[i], OnFatalSignal, SA_RESETHAND);
    }
  }
  if (!g_atexitRegistered) {
    std::atexit(Restore);
    g_atexitRegistered = true;
  }
  g_saved.raw_on = 1;
  active_ = tcsetattr(fd, TCSANOW, &raw) == 0;
  if (!active_) {
    g_saved.raw_on = 0;
    PutBackHandlers();
  }
}

RawMode::~RawMode() {
  if (!active_) return;
  Restore();
  PutBackHandlers();
}

bool KeyReader::Fill() {
  char buffer[kKeyReadBlock];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) decoder_.Feed(static_cast<unsigned char>(buffer[i]));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

int KeyReader::ReadKey() {
  while (!decoder_.HasKey()) {
    if (ended_) return -1;
    if (decoder_.waiting() && isTerminal_) {
      struct pollfd input {
        fd_, POLLIN, 0
      };
      const int ready = poll(&input, 1, kEscWaitMs);
      if (ready == 0) {
        decoder_.Flush();
        continue;
      }
      if (ready < 0 && errno == EINTR) continue;
    }
    if (!Fill()) {
      ended_ = true;
      decoder_.Flush();
    }
  }
  return decoder_.TakeKey();
}

}  // namespace trawler
