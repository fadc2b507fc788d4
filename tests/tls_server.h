// A scripted TLS server on a loopback port, run on a thread of the test
// process. Every accepted connection plays the same behaviour.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/test_certificates.h"

namespace trawler::testkit {

enum class TlsBehaviour {
  kAnswer,                // handshake, read the request head, send the answer, close_notify, close
  kAnswerWithoutGoodbye,  // as kAnswer, but close without close_notify
  kTls10Only,             // offers TLS 1.0 alone
  kGarbage,               // answers the ClientHello with plain text
  kCutAfterHello,         // closes once the ClientHello arrived
  kSilent,                // never answers; holds until the client closes or the server stops
};

class TlsServer {
 public:
  // Listens on 127.0.0.1 on a free port; port() is 0 when that failed. Its
  // TLS context issues session tickets, so clients can resume.
  TlsServer(TlsBehaviour behaviour, const ServerIdentity& identity, std::string answer = {});
  ~TlsServer();  // stops the thread and closes every socket
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const;
  // The request heads received over TLS, one per connection, in order.
  std::vector<std::string> requests() const;
  int connections() const;
  // What a kSilent server has taken in and never answered, in bytes: once
  // above 0, a client's ClientHello has come and its handshake waits.
  size_t silentBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trawler::testkit
