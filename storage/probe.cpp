#include "storage/probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "base/legacy_texts.h"
#include "storage/localpath.h"

namespace trawler {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void DropTrailingSlashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// Creates `name` in `dir` the way mode "wb" does, closes and deletes it.
bool CreateAndDelete(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.ends_with('/')) path += '/';
  path += name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());  // a probe file that stays behind is not reported
  return true;
}

}  // namespace

std::string ProbeDirectory(const std::string& localPath) {
  // The grab writes below the cleaned LOCALPATH; an empty result of the
  // cleaning stands for the root when the text began with a separator.
  std::string dir = FixLocalPath(localPath, false);
  if (dir.empty()) return localPath.starts_with('/') || localPath.starts_with('\\') ? "/" : ".";
  for (;;) {
    DropTrailingSlashes(dir);
    if (dir.empty()) return ".";
    if (dir == "/" || IsDirectory(dir)) return dir;
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ".";
    dir.resize(slash == 0 ? 1 : slash);
  }
}

ProbeResult ProbeFileSystem(const std::string& localPath) {
  const std::string dir = ProbeDirectory(localPath);
  if (CreateAndDelete(dir, kLongProbeName)) return ProbeResult::kLongNames;
  if (CreateAndDelete(dir, kShortProbeName)) return ProbeResult::kShortNames;
  return ProbeResult::kReadOnly;
}

}  // namespace trawler
