// The listening side that the test kit's servers share: a socket listening on
// a free loopback port, and a wake pipe that turns readable once Stop() runs,
// so a thread polling both sees the stop at once.
#pragma once

#include <atomic>

namespace trawler::testkit {

class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener();  // closes the descriptors; join the polling thread first
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on 127.0.0.1 (or ::1 when `ipv6`) on `port`, or on a free port
  // when it is 0. On failure it returns false with errno telling why, and
  // port() stays 0.
  bool Open(bool ipv6, int port = 0);
  // Marks the listener as stopping and makes wakeFd() readable.
  void Stop();
  bool stopping() const { return stopping_; }

  int fd() const { return listenFd_; }
  int wakeFd() const { return wakeRead_; }
  int port() const { return port_; }

 private:
  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace trawler::testkit
