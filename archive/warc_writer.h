// Writes fetches to WARC 1.1 files, each record a gzip member of its own.
#pragma once

#include <cstdint>
#include <string>

#include "archive/gzip_member.h"
#include "archive/warc_exchange.h"
#include "base/file_io.h"

namespace trawler {

// True, with the reason in `error`, for an exchange whose target URI, address
// or date holds a control character: it would break the records' header lines.
bool BreaksWarcHeader(const WarcExchange& exchange, std::string& error);

// The first file is BASE.warc.gz, the next ones BASE-00001.warc.gz,
// BASE-00002.warc.gz and so on; an existing file of the same name is
// replaced. Each file begins with a warcinfo record. The records of one
// exchange go to the file in a single write, and a write that fails is cut
// off again, so that the file holds whole records only, however a run ends.
// Failures return false with a message in `error`.
class WarcWriter {
 public:
  // Opens the first file. `maxFileBytes` (0: no limit) is the size past
  // which no further exchange is added to a file: it goes to a new file
  // instead. A file holds at least one exchange, however large.
  [[nodiscard]] bool Open(const std::string& basePath, uint64_t maxFileBytes, const std::string& software,
                          std::string& error);
  // Adds the request record and the response (or revisit) record. An
  // exchange that BreaksWarcHeader is refused.
  [[nodiscard]] bool Add(const WarcExchange& exchange, std::string& error);
  // Closes the file being written; false when the close reports an error.
  [[nodiscard]] bool Close(std::string& error);

  // The name of the file being written.
  const std::string& fileName() const { return fileName_; }

 private:
  bool StartFile(std::string& error);
  // The gzip members of the exchange's records, for the file being written.
  bool ExchangeBytes(const WarcExchange& exchange, std::string& bytes, std::string& error) const;
  bool Append(const std::string& bytes, std::string& error);

  std::string basePath_;
  std::string software_;
  uint64_t maxFileBytes_ = 0;
  int fileNumber_ = 0;
  std::string fileName_;
  std::string warcinfoId_;
  UniqueFd file_;
  uint64_t fileBytes_ = 0;      // written to the file being written
  uint64_t warcinfoBytes_ = 0;  // of those, the warcinfo record's
  mutable GzipMemberMaker gzip_;
};

}  // namespace trawler
