// Counts the connections made to a loopback port: each is accepted and closed
// at once. Stands in for a server that is gone, to prove nobody asks it.
#pragma once

#include <atomic>
#include <thread>

#include "tests/loopback_listener.h"

namespace trawler::testkit {

class ConnectionCounter {
 public:
  // Listens on 127.0.0.1:`port`; ok() is false when the port could not be taken.
  explicit ConnectionCounter(int port);
  ~ConnectionCounter();
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;

  bool ok() const { return listener_.port() != 0; }
  int connections() const { return connections_; }

 private:
  void Run();

  LoopbackListener listener_;  // outlives `thread_`, which is joined before it closes
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace trawler::testkit
