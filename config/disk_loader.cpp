/*
 * Loads a whole file, or standard input for the reserved name, into one string.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"
#include "base/limits.h"
#include "config/reader.h"

namespace trawler {
namespace {

// Reads `fd` to its end in large blocks; a read error counts as the end.
std::string ReadAll(int fd) {
  std::string content;
  for (;;) {
    const size_t used = content.size();
    content.resize(used + kFileBlockSize);
    ssize_t got = read(fd, content.data() + used, kFileBlockSize);
    if (got < 0 && errno == EINTR) {
      // Takes back the unused block, so that the retry reads at the same offset and no zero bytes
      // stay in the content.
      content.resize(used);
      continue;
    }
    content.resize(used + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got <= 0) return content;
  }
}

std::optional<std::string> LoadFromDisk(const std::string& name) {
  if (name == kStdInName) return ReadAll(STDIN_FILENO);
  const UniqueFd file(open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat info;
  // Opening a directory read-only succeeds, so it is refused here; otherwise its read error would
  // pass for an empty file.
  if (fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return ReadAll(file.get());
}

}  // namespace

FileLoader DiskLoader() { return LoadFromDisk; }

}  // namespace trawler
