// Test helper: runs a program on a fresh pseudo-terminal, as a user at a
// terminal would, with every wait bounded in time.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace trawler::testkit {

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

  // Types `bytes` on the terminal.
  void Send(std::string_view bytes);

  // Collects what the program shows until `text` appears after position
  // `from` of the output, or `timeoutMs` passes. Returns whether it appeared.
  bool WaitFor(std::string_view text, size_t from = 0, int timeoutMs = 10000);

  // Collects output until the program ends; its wait status, or -1 when it
  // did not end in time.
  int Wait(int timeoutMs = 10000);

  // Everything the program has shown so far (after the terminal's own output
  // processing, so "\n" arrives as CR LF).
  const std::string& output() const { return output_; }

  // The terminal's current settings, read through the test's own descriptor.
  bool Settings(termios& settings) const;

 private:
  // Reads what is there within `timeoutMs`.
  void Collect(int timeoutMs);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string output_;
};

}  // namespace trawler::testkit
