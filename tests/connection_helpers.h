// Helpers that the connection tests share.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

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

}  // namespace trawler
