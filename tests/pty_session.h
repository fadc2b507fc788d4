// Test helper: runs a program on a fresh pseudo-terminal, as a user at a
// terminal would, with every wait bounded in time.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace trawler::testkit {

// How long a wait for the program may take before the test gives up: it only
// ends a test whose program is stuck, so it is generous enough for a loaded
// machine and a sanitized build.
constexpr int kPtyWaitMs = 60000;

class PtySession {
 public:
  // Starts `program` with `args` in `workDir`, in a session of its own whose
  // controlling terminal and standard streams are the terminal's slave side.
  // A terminal made with `columns` tells that width; otherwise it tells none.
  PtySession(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
             unsigned short columns = 0);
  // Kills the program if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Types `bytes` on the terminal. The bytes of one call reach the program
  // together, so an escape sequence must not be split over two calls (a
  // lone ESC followed by nothing is the Esc key).
  void Send(std::string_view bytes);

  // Collects what the program shows until `text` appears after position
  // `from` of the output, or `timeoutMs` passes, or the program has closed
  // the terminal. Returns whether it appeared.
  bool WaitFor(std::string_view text, size_t from = 0, int timeoutMs = kPtyWaitMs);

  // Collects output until the program has ended and everything it showed has
  // been read; its wait status, or -1 when that did not happen in time.
  int Wait(int timeoutMs = kPtyWaitMs);

  // Everything the program has shown so far (after the terminal's own output
  // processing, so "\n" arrives as CR LF).
  const std::string& output() const { return output_; }

  // The terminal's settings as they were before the program started.
  const termios& initialSettings() const { return initial_; }

  // The terminal's current settings, read through the test's own descriptor
  // (the master side, which tells those of the slave side), also after the
  // program has ended.
  bool Settings(termios& settings) const;

 private:
  // Reads what is there within `timeoutMs`; notes when the slave side is
  // closed and everything shown has been read.
  void Collect(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool closed_ = false;  // every descriptor of the slave side is closed and the output read to its end
  int status_ = -1;
  termios initial_{};
  std::string output_;
};

}  // namespace trawler::testkit
