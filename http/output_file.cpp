#include "http/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace trawler {

OutputFile::OutputFile(const std::string& name) {
  file_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file_.valid() && errno == EEXIST) {
    file_.reset(::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    existed_ = true;
    if (!file_.valid() && errno == ELOOP) OpenAtLink(name);
  }
}

// A symbolic link to a file, or to nothing, is a redirect stub of an earlier
// run: the document takes its place instead of overwriting the file it leads
// to. A link to anything else (a device) is written through.
void OutputFile::OpenAtLink(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    file_.reset(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
    return;
  }
  if (::unlink(name.c_str()) != 0) return;
  file_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  existed_ = false;
}

bool OutputFile::WriteAll(std::string_view bytes) {
  if (!trawler::WriteAll(file_.get(), bytes)) return false;
  written_ += bytes.size();
  return true;
}

void OutputFile::Close() {
  if (!file_.valid()) return;
  if (existed_) (void)::ftruncate(file_.get(), static_cast<off_t>(written_));
  file_.reset();
}

}  // namespace trawler
