#include "http/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace trawler {

OutputFile::OutputFile(const std::string& name) {
  file_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file_.valid() && errno == EEXIST) {
    file_.reset(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
    existed_ = true;
  }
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
