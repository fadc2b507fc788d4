// What a test kit server was asked: how many connections it accepted and the
// raw request of each. Written by the server thread, read by the test.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace trawler::testkit {

class RequestLog {
 public:
  // Counts one more accepted connection; returns its index, from 0.
  int CountConnection() { return connections_++; }
  void Record(std::string request);

  int connections() const { return connections_; }
  std::vector<std::string> requests() const;

 private:
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by `mutex_`
};

}  // namespace trawler::testkit
