#include "base/errorlog.h"

#include <fcntl.h>
#include <unistd.h>

namespace trawler {

std::string FormatErrorLogEntry(std::string_view message, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &local);
  std::string entry = "\n";
  entry += stamp;
  entry += '\n';
  entry += message;
  entry += '\n';
  return entry;
}

void LogError(std::string_view message) {
  std::string entry = FormatErrorLogEntry(message, std::time(nullptr));
  int fd = ::open(kErrorLogName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char* data = entry.data();
  size_t left = entry.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace trawler
