/*
 * Prints through stdio and leaves by std::exit, which also flushes open streams.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace trawler {

void NoMemory(const char* routine, int status) {
  std::fprintf(stderr, "!%s Memory allocation error\n", routine);
  std::exit(status);
}

}  // namespace trawler
