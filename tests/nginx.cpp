/*
 * Runs a private nginx for a test: the constructor writes a configuration into its own temporary
 * directory, starts the program on a free loopback port and records either a process id or a
 * reason for failing. Callers check ok() before using the port. The destructor ends the process,
 * and the access log is read from that same directory on demand.
 */
#include "tests/nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/process.h"

namespace trawler::testkit {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

}  // namespace

// Binding with port 0 lets the kernel choose, and getsockname then reads the choice back into
// addr. The socket is closed before returning, so another process may take the port before the
// caller does.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  close(fd);
  if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(addr.sin_port);
}

NginxServer::NginxServer(const std::string& docroot, const std::string& serverDirectives, const ServerIdentity* tls) {
  const std::string tlsDirectives =
      tls ? "    ssl_certificate " + tls->certFile + ";\n    ssl_certificate_key " + tls->keyFile + ";\n" : "";
  if (access(kNginx, X_OK) != 0) {
    why_ = "nginx is not installed (scripts/test.sh installs nginx-light)";
    return;
  }
  // Each attempt takes a new port, since the last one may have been lost between probing and nginx
  // binding it. The loop ends at the first positive pid_ or after five failures.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreeLoopbackPort();
    // With no daemon and no master, the process that is forked is the one that serves, so its pid
    // is the one to stop.
    std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir_.path() + "/nginx.pid;\n" +
                       "error_log " + dir_.path() + "/error.log;\nevents { worker_connections 64; }\nhttp {\n" +
                       "  log_format status '$status $request';\n" + "  access_log " + dir_.path() +
                       "/access.log status;\n" + "  client_body_temp_path " + dir_.path() +
                       "/body;\n  proxy_temp_path " + dir_.path() + "/proxy;\n" + "  fastcgi_temp_path " + dir_.path() +
                       "/fastcgi;\n  uwsgi_temp_path " + dir_.path() + "/uwsgi;\n" + "  scgi_temp_path " + dir_.path() +
                       "/scgi;\n" +
                       "  types { text/html html htm; text/plain txt; image/gif gif; image/png png; "
                       "text/css css; }\n  default_type application/octet-stream;\n" +
                       "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + (tls ? " ssl" : "") +
                       ";\n    root " + docroot + ";\n" + tlsDirectives + serverDirectives + "\n  }\n}\n";
    WriteFile(dir_.path() + "/nginx.conf", conf);
    pid_ = StartServerProcess(
        {kNginx, "-p", dir_.path(), "-c", dir_.path() + "/nginx.conf", "-e", dir_.path() + "/error.log"}, port_,
        dir_.path() + "/output.log");
    if (pid_ < 0) {
      why_ = "nginx did not start: " + ReadFile(dir_.path() + "/error.log");
    }
  }
}

// A pid_ of -1 must not get through, as kill(-1) signals every process it may reach. dir_ is
// destroyed after this body, once nginx has ended.
NginxServer::~NginxServer() {
  if (pid_ > 0) StopServerProcess(pid_);
}

std::string NginxServer::AccessLog() const { return ReadFile(dir_.path() + "/access.log"); }

}  // namespace trawler::testkit
