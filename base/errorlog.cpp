#include "base/errorlog.h"

#include <fcntl.h>

#include "base/file_io.h"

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
  const UniqueFd log(::open(kErrorLogName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!log.valid()) return;
  (void)WriteAll(log.get(), entry);  // lost silently, like the entry of a log that cannot be opened
}

}  // namespace trawler
