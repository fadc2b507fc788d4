// Gzip members holding bytes, as the records of a .warc.gz file.
#pragma once

#include <zlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace trawler {

// Deflates byte strings into complete gzip members, one after the other
// through one zlib stream: the first member pays zlib's set-up, each later one
// a reset. The fastest level: an archive is written on every run and read
// rarely, and a record is small.
class GzipMemberMaker {
 public:
  GzipMemberMaker() = default;
  ~GzipMemberMaker();
  GzipMemberMaker(const GzipMemberMaker&) = delete;
  GzipMemberMaker& operator=(const GzipMemberMaker&) = delete;

  // The bytes as one gzip member; nothing when zlib fails.
  std::optional<std::string> Make(std::string_view bytes);

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace trawler
