/*
 * Process and file helpers for the tests. RunProcess runs a program to its end, gathering both
 * output streams through pipes under a deadline, while StartServerProcess leaves one running once
 * its port accepts connections and StopServerProcess ends it. Both starters fork and exec, with
 * the argument array built beforehand. WaitUntil is the polling loop beneath the server start, and
 * the rest creates, reads and compares files and test bytes.
 */
#include "tests/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace trawler::testkit {

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  // Built before the fork: a child of a process with threads (the scripted
  // servers) may not allocate, as another thread may have held the
  // allocator's lock at the moment of the fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // After dup2 the originals must go: a child still holding the write end of its own stdin would
    // never read end of file there.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    // Status 126 means the working directory could not be entered, 127 below that the program
    // could not be executed.
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent drops the child's ends. If it kept a write end of the output pipes, the reads below
  // would never see end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // A child that exits without reading its input then makes write fail instead of killing the test
  // process. The setting is process-wide and stays in force after the return.
  signal(SIGPIPE, SIG_IGN);
  if (!options.stdinText.empty()) {
    ssize_t ignored = write(inPipe[1], options.stdinText.data(), options.stdinText.size());
    (void)ignored;
  }
  // Closing this gives the child end of file on stdin, even when there was no text to send.
  close(inPipe[1]);

  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // On timeout the killed child is still reaped below, so the result has timedOut set,
    // termSignal SIGKILL and exitStatus -1, along with the output read so far.
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors, so a stream that has ended no longer wakes the loop while
    // the other is still open.
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 200))) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      // The child has not been reaped yet, so its pid cannot have passed to another process and
      // the callback may signal it.
      if (i == 0 && options.onOutput) options.onOutput(pid, result.out);
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/trawler-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

bool AcceptsOnLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

int StartServerProcess(const std::vector<std::string>& argv, int port, const std::string& logFile) {
  std::vector<char*> args;  // built before the fork, as in RunProcess
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(log, 1);
    dup2(log, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  // A server that starts slowly on a loaded machine still gets its chance.
  bool ended = false;
  // The end of the process is checked before the port, so a child that has already exited is not
  // taken for a listening server when something else answers on that port.
  const bool settled = WaitUntil([&] {
    ended = waitpid(pid, nullptr, WNOHANG) == pid;  // it gave up (port taken?)
    return ended || AcceptsOnLoopback(port);
  });
  if (settled && !ended) return pid;
  // When ended is set, waitpid has already reaped the child and its pid may be reused, so it must
  // not be signalled again.
  if (!ended) StopServerProcess(pid);  // it never listened
  return -1;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The condition is asked before the clock, so it is tried at least once even with zero
    // seconds.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void StopServerProcess(int pid) {
  kill(pid, SIGTERM);
  // Blocks until the process is gone and reaps it, so files it was using can be removed
  // afterwards.
  waitpid(pid, nullptr, 0);
}

size_t CountOccurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 4) {
    const uint32_t word = random();
    // The last word is cut to fit: for size 10, the offsets 0, 4 and 8 take 4, 4 and 2 bytes.
    std::memcpy(bytes.data() + i, &word, std::min<size_t>(4, size - i));
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  // Keys are relative to root, such as "private/p.html", so the maps of two different directories
  // compare equal when their files do. Directories themselves are left out.
  for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), root).string()] = ReadFile(entry.path());
  return files;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace trawler::testkit
