// A tinyproxy of the test's own on a loopback port, with basic auth.
#pragma once

#include <string>

#include "tests/process.h"

namespace trawler::testkit {

class TinyProxy {
 public:
  // Requires "Proxy-Authorization" for `user`:`password` when `user` is not empty.
  TinyProxy(const std::string& user, const std::string& password);
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  const std::string& why() const { return why_; }
  // What the proxy logged so far (one "Request (...): <request line>" per request).
  std::string Log() const;

 private:
  TempDir dir_;  // configuration and logs; removed after the server stops
  int port_ = 0;
  int pid_ = -1;
  std::string why_;
};

}  // namespace trawler::testkit
