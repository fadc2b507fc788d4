// A local file being stored, open for writing and closed on every path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trawler {

// An existing file is written over and cut to what was written when it
// closes, rather than truncated at once: truncating a file to nothing makes
// the file system flush it on close.
class OutputFile {
 public:
  explicit OutputFile(const std::string& name);
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  // False on a write error.
  bool WriteAll(std::string_view bytes);
  void Close();

 private:
  int fd_ = -1;
  bool existed_ = false;
  size_t written_ = 0;
};

}  // namespace trawler
