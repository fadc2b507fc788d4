// Helpers that the connection tests share.
#pragma once

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/file_io.h"
#include "http/socket.h"
#include "tests/process.h"

namespace trawler {

// Writes until the closed peer's refusal shows (the first writes may still
// fill the socket's buffer), for half a minute at most: the last Write's
// result, -1 once refused.
inline int WriteUntilRefused(Connection& conn) {
  const std::string chunk(65536, 'd');
  int result = 0;
  (void)testkit::WaitUntil([&] { return (result = conn.Write(chunk)) != 0; }, 30);
  return result;
}

// How many file descriptors the process holds (entries of /proc/self/fd,
// "." and ".." included): compared before and after, it shows a leak.
inline int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) ++count;
  if (dir != nullptr) closedir(dir);
  return count;
}

// A loopback port that refuses connections: bound but not listening, and so
// held while the object lives. port is 0 when it could not be bound.
struct RefusingPort {
  RefusingPort() {
    socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  UniqueFd socket;
  int port = 0;
};

}  // namespace trawler
