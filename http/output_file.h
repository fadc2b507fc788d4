// A local file being stored, open for writing and closed on every path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/file_io.h"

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

  bool ok() const { return file_.valid(); }
  // False on a write error; the bytes of a failed call do not count as written.
  bool WriteAll(std::string_view bytes);
  void Close();

 private:
  void OpenAtLink(const std::string& name);

  UniqueFd file_;
  bool existed_ = false;
  size_t written_ = 0;
};

}  // namespace trawler
