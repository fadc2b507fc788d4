/*
 * Runs a tinyproxy process for a test. The constructor writes a configuration into the temporary
 * directory and starts the program on a free loopback port; the destructor stops it while that
 * directory still exists. A failed start leaves `pid_` negative and a reason in `why_`.
 */
#include "tests/tinyproxy.h"

#include <unistd.h>

#include "tests/nginx.h"
#include "tests/process.h"

namespace trawler::testkit {
namespace {

constexpr const char* kTinyProxy = "/usr/bin/tinyproxy";

}  // namespace

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
  if (access(kTinyProxy, X_OK) != 0) {
    why_ = "tinyproxy is not installed (scripts/test.sh installs it)";
    return;
  }
  // A free port can be taken by another process before the proxy binds it, so each attempt asks
  // for a new one.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreeLoopbackPort();
    std::string conf = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n" +
                       "Allow 127.0.0.1\nLogLevel Connect\n";
    if (!user.empty()) conf += "BasicAuth " + user + " " + password + "\n";
    if (geteuid() == 0) conf += "User nobody\nGroup nogroup\n";
    WriteFile(dir_.path() + "/tinyproxy.conf", conf);
    pid_ = StartServerProcess({kTinyProxy, "-d", "-c", dir_.path() + "/tinyproxy.conf"}, port_, dir_.path() + "/log");
    if (pid_ < 0) {
      why_ = "tinyproxy did not start: " + ReadFile(dir_.path() + "/log");
    }
  }
}

TinyProxy::~TinyProxy() {
  if (pid_ > 0) StopServerProcess(pid_);
}

std::string TinyProxy::Log() const { return ReadFile(dir_.path() + "/log"); }

}  // namespace trawler::testkit
