// An nginx server of the test's own on a loopback port, serving a directory.
#pragma once

#include <string>

#include "tests/process.h"
#include "tests/test_certificates.h"

namespace trawler::testkit {

class NginxServer {
 public:
  // Starts nginx with `serverDirectives` inside its server block (the root is
  // `docroot`). ok() is false when nginx is not installed or did not start.
  // With `tls`, the port speaks TLS with that certificate and key.
  NginxServer(const std::string& docroot, const std::string& serverDirectives = "",
              const ServerIdentity* tls = nullptr);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  // The access log so far: one line per request, "<status> <request line>".
  std::string AccessLog() const;
  const std::string& why() const { return why_; }

 private:
  TempDir dir_;  // configuration and logs; removed after the server stops
  int port_ = 0;
  int pid_ = -1;
  std::string why_;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

}  // namespace trawler::testkit
