/*
 * Writes each exchange as gzip members to a file that starts with a warcinfo record, and moves on
 * to a new numbered file when the size limit would be passed. Open and a rollover both go through
 * StartFile, which sets the warcinfo ID that later records refer to. Add compresses an exchange in
 * memory before it writes, so a failure to compress leaves the file untouched. The byte count kept
 * beside the file decides on rollovers and is also where a failed write is cut off.
 */
#include "archive/warc_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/gzip_member.h"
#include "archive/record_id.h"

namespace trawler {
namespace {

std::string FileNameFor(const std::string& basePath, int number) {
  // The first file has no number: 0 gives "run.warc.gz", 1 gives "run-00001.warc.gz".
  if (number == 0) return basePath + ".warc.gz";
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-%05d.warc.gz", number);
  return basePath + suffix;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A line end in a header field would end the record's header early.
bool HoldsControlCharacter(const std::string& text) {
  for (const char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative and pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool BreaksWarcHeader(const WarcExchange& exchange, std::string& error) {
  for (const std::string* field : {&exchange.targetUri, &exchange.ipAddress, &exchange.dateUtc}) {
    if (HoldsControlCharacter(*field)) {
      error = "a control character in a WARC header field: " + *field;
      return true;
    }
  }
  return false;
}

namespace {

bool AppendMember(GzipMemberMaker& gzip, const WarcRecord& record, std::string& bytes) {
  std::optional<std::string> member = gzip.Make(FormatWarcRecord(record));
  if (!member) return false;
  bytes += *member;
  return true;
}

}  // namespace

bool WarcWriter::Open(const std::string& basePath, uint64_t maxFileBytes, const std::string& software,
                      std::string& error) {
  file_.reset();
  basePath_ = basePath;
  maxFileBytes_ = maxFileBytes;
  software_ = software;
  fileNumber_ = 0;
  return StartFile(error);
}

bool WarcWriter::StartFile(std::string& error) {
  fileName_ = FileNameFor(basePath_, fileNumber_);
  file_.reset(::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file_.valid()) {
    error = "cannot create " + fileName_ + ": " + std::strerror(errno);
    return false;
  }
  fileBytes_ = 0;
  warcinfoId_ = NewRecordId();
  const WarcRecord warcinfo = WarcinfoRecord(warcinfoId_, BaseName(fileName_), software_, WarcDateNow());
  std::string bytes;
  if (!AppendMember(gzip_, warcinfo, bytes)) {
    error = "cannot compress a record for " + fileName_;
    return false;
  }
  if (!Append(bytes, error)) return false;
  // Marks where the warcinfo record ends; Add compares against it to see whether the file holds an
  // exchange yet.
  warcinfoBytes_ = fileBytes_;
  return true;
}

bool WarcWriter::ExchangeBytes(const WarcExchange& exchange, std::string& bytes, std::string& error) const {
  // Add calls this a second time with the same string after a rollover; the members made for the
  // old file must not stay in it.
  bytes.clear();
  for (const WarcRecord& record : ExchangeRecords(exchange, warcinfoId_)) {
    if (!AppendMember(gzip_, record, bytes)) {
      error = "cannot compress a record for " + fileName_;
      return false;
    }
  }
  return true;
}

bool WarcWriter::Add(const WarcExchange& exchange, std::string& error) {
  if (!file_.valid()) {
    error = "no WARC file is open";
    return false;
  }
  if (BreaksWarcHeader(exchange, error)) return false;
  std::string bytes;
  if (!ExchangeBytes(exchange, bytes, error)) return false;
  // False right after StartFile. Without this test an exchange larger than the limit would cause a
  // rollover even from a file that holds no exchange.
  const bool holdsExchanges = fileBytes_ > warcinfoBytes_;
  // With a limit of 9000 and 6000 bytes written, 3000 more still fit exactly; 3001 start a new
  // file.
  if (maxFileBytes_ > 0 && holdsExchanges && fileBytes_ + bytes.size() > maxFileBytes_) {
    if (!Close(error)) return false;
    ++fileNumber_;
    if (!StartFile(error)) return false;
    // The records name the warcinfo record of the file they are in.
    if (!ExchangeBytes(exchange, bytes, error)) return false;
  }
  return Append(bytes, error);
}

bool WarcWriter::Append(const std::string& bytes, std::string& error) {
  if (WriteAll(file_.get(), bytes)) {
    fileBytes_ += bytes.size();
    return true;
  }
  // The message is built first, since the calls below may change errno.
  error = "cannot write " + fileName_ + ": " + std::strerror(errno);
  // Cut off what part of the write went through, so that the file ends
  // with a whole record; if even that fails the file is given up.
  const off_t end = static_cast<off_t>(fileBytes_);
  // Truncating does not move the file offset. Without the seek the next write would start past the
  // end and leave a gap of zero bytes.
  if (::ftruncate(file_.get(), end) != 0 || ::lseek(file_.get(), end, SEEK_SET) != end) file_.reset();
  return false;
}

bool WarcWriter::Close(std::string& error) {
  // Nothing to close counts as success, as when Open has failed.
  if (!file_.valid()) return true;
  if (!file_.Close()) {
    error = "cannot close " + fileName_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace trawler
