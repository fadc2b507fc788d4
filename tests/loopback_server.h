// A scripted HTTP server on a loopback port, run on a thread of the test
// process. Each accepted connection plays the next script: it reads the
// request up to its empty line (recording the raw bytes), then performs the
// script's steps in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace trawler::testkit {

struct ServerStep {
  enum Kind {
    kSend,          // send `bytes`
    kSleep,         // wait `milliseconds`
    kDrip,          // send `bytes` one byte every `milliseconds`
    kClose,         // close the connection normally
    kReset,         // close with a reset (RST)
    kHoldOpen,      // keep the connection open, silent, until the client closes it or the server stops
    kNextRequest,   // read the next request on the same connection (recorded after the first)
    kAwaitRelease,  // wait, however long it takes, until the test calls Release() (or the server stops)
  } kind;
  std::string bytes;
  int milliseconds = 0;
};

using Script = std::vector<ServerStep>;

// Helpers for common scripts.
ServerStep Send(std::string bytes);
ServerStep Sleep(int milliseconds);
ServerStep Drip(std::string bytes, int milliseconds);
ServerStep Close();
ServerStep Reset();
ServerStep HoldOpen();
ServerStep NextRequest();
ServerStep AwaitRelease();

// A complete answer: status line, headers (each "Name: value"), the empty line, the body.
std::string Answer(const std::string& statusLine, const std::vector<std::string>& headers, const std::string& body);

class LoopbackServer {
 public:
  // Listens on 127.0.0.1 (or ::1 when `ipv6`) on a free port. Connections
  // beyond the scripts get the last script again.
  explicit LoopbackServer(std::vector<Script> scripts, bool ipv6 = false);
  ~LoopbackServer();  // stops the thread and closes every socket
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;
  // The raw requests received so far in order: one per connection, and one
  // per NextRequest step.
  std::vector<std::string> requests() const;
  int connections() const;
  // Lets one AwaitRelease step go on: the one waiting now, or else the next
  // one to come. A test that must see something before the rest is sent
  // (the first bytes of an answer, say) makes the server wait for it so.
  void Release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trawler::testkit
