#include "tests/connection_counter.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trawler::testkit {

ConnectionCounter::ConnectionCounter(int port) {
  if (listener_.Open(false, port)) thread_ = std::thread([this] { Run(); });
}

ConnectionCounter::~ConnectionCounter() {
  listener_.Stop();
  if (thread_.joinable()) thread_.join();
}

void ConnectionCounter::Run() {
  while (!listener_.stopping()) {
    pollfd entries[2] = {{listener_.wakeFd(), POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
    if (poll(entries, 2, -1) <= 0) continue;
    if (!(entries[1].revents & POLLIN)) continue;
    const int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    close(fd);
  }
}

}  // namespace trawler::testkit
