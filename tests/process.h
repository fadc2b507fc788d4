// Runs a program under test in a directory of its own and collects what it wrote.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace trawler::testkit {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when killed by a signal
  int termSignal = 0;
  bool timedOut = false;
};

struct ProcessOptions {
  std::string workDir;
  std::string stdinText;
  int timeoutSeconds = 60;
  // Called whenever standard output grows; may send signals to `pid`.
  std::function<void(int pid, const std::string& outSoFar)> onOutput;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options);

// A fresh directory under $TMPDIR (or /tmp), removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Starts `argv` in the background (its standard output and error appended to
// `logFile`) and waits until it accepts connections on 127.0.0.1:`port`.
// Returns its process id, or -1 when it ended or did not listen in time.
int StartServerProcess(const std::vector<std::string>& argv, int port, const std::string& logFile);

// Ends a process started by StartServerProcess and waits for it.
void StopServerProcess(int pid);

// Asks `done` until it holds, every few milliseconds; false when it still
// does not after `seconds`. The bound only ends the wait for something broken:
// a test waits on what it is shown, never on how long a step should take.
bool WaitUntil(const std::function<bool()>& done, int seconds = 60);

// How often `what` occurs in `text`.
size_t CountOccurrences(const std::string& text, const std::string& what);

// `size` pseudo-random bytes, the same for the same seed: bytes that deflate
// does not shrink.
std::string Noise(size_t size, unsigned seed = 1);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Every regular file below `root`, by its name relative to it, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& root);

}  // namespace trawler::testkit
