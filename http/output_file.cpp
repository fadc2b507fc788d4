#include "http/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace trawler {

OutputFile::OutputFile(const std::string& name) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0 && errno == EEXIST) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    existed_ = true;
  }
}

bool OutputFile::WriteAll(std::string_view bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<size_t>(n);
  }
  return true;
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  if (existed_) (void)::ftruncate(fd_, static_cast<off_t>(written_));
  ::close(fd_);
  fd_ = -1;
}

}  // namespace trawler
