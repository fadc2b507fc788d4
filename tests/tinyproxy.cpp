#include "tests/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/nginx.h"
#include "tests/process.h"

namespace trawler::testkit {
namespace {

constexpr const char* kTinyProxy = "/usr/bin/tinyproxy";

bool Accepts(int port) {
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

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
  if (access(kTinyProxy, X_OK) != 0) {
    why_ = "tinyproxy is not installed (scripts/test.sh installs it)";
    return;
  }
  char pattern[] = "/tmp/trawler-tinyproxy-XXXXXX";
  if (!mkdtemp(pattern)) {
    why_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreeLoopbackPort();
    std::string conf = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n" +
                       "Allow 127.0.0.1\nLogLevel Connect\n";
    if (!user.empty()) conf += "BasicAuth " + user + " " + password + "\n";
    if (geteuid() == 0) conf += "User nobody\nGroup nogroup\n";
    WriteFile(dir_ + "/tinyproxy.conf", conf);
    pid_t pid = fork();
    if (pid == 0) {
      int log = open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(log, 1);
      dup2(log, 2);
      execl(kTinyProxy, kTinyProxy, "-d", "-c", (dir_ + "/tinyproxy.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
      if (Accepts(port_)) {
        pid_ = pid;
        break;
      }
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      why_ = "tinyproxy did not start: " + ReadFile(dir_ + "/log");
    }
  }
}

TinyProxy::~TinyProxy() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::string TinyProxy::Log() const { return ReadFile(dir_ + "/log"); }

}  // namespace trawler::testkit
