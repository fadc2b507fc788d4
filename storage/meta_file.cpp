#include "storage/meta_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/dates.h"
#include "base/file_io.h"
#include "base/legacy_texts.h"
#include "base/limits.h"
#include "base/text.h"

namespace trawler {

namespace {

constexpr std::string_view kMetaHeader =
    ";\r\n"
    ";\r\n"
    "; Trawler/2 METAFILE\r\n"
    "; Please DON'T modify this file!\r\n"
    ";\x1A\r\n";

// One line of the META file: an entry when its first non-white character is
// a lowercase "h".
std::string RedirectField(std::string_view afterUrl);

void ReadMetaLine(std::string_view line, MetaRegistry& registry, const ShortNamer& namer) {
  line = line.substr(0, line.find('\0'));  // the line's text ends at a NUL byte
  line = SkipWhite(line);
  if (line.empty() || line[0] != 'h') return;
  size_t urlEnd = 0;
  while (urlEnd < line.size() && !IsWhite(line[urlEnd])) ++urlEnd;
  std::string_view url = line.substr(0, urlEnd);
  int32_t seconds = ParseLeadingInt32(line.substr(urlEnd));
  Meta& meta =
      seconds != 0 ? AddMeta(registry, url, SecondsToDate(seconds), namer) : AddMeta(registry, url, "#", namer);
  meta.redirectTarget = RedirectField(line.substr(urlEnd));
}

// The word after the date field: the URL a followed redirect led to. Readers
// that know only two fields stop after the date.
std::string RedirectField(std::string_view afterUrl) {
  std::string_view rest = SkipWhite(afterUrl);
  while (!rest.empty() && !IsWhite(rest.front())) rest.remove_prefix(1);
  rest = SkipWhite(rest);
  size_t end = 0;
  while (end < rest.size() && !IsWhite(rest[end])) ++end;
  const std::string_view target = rest.substr(0, end);
  return target.starts_with("http") ? std::string(target) : std::string();
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The date field of an entry's line.
std::string_view DateField(const Meta& meta, char (&digits)[16]) {
  if (meta.lastModified == 0) return "#";
  const auto written = std::to_chars(digits, digits + sizeof digits, meta.lastModified);
  return std::string_view(digits, static_cast<size_t>(written.ptr - digits));
}

// Whether an entry's line holds its redirect target: the line, "\r"
// included, must stay within what a reader takes as one line.
bool WritesRedirectTarget(const Meta& meta, std::string_view date) {
  return !meta.redirectTarget.empty() &&
         meta.url.size() + 1 + date.size() + 1 + meta.redirectTarget.size() + 1 <= kMetaLinePiece;
}

void AppendMetaLine(std::string& text, const Meta& meta) {
  char digits[16];
  const std::string_view date = DateField(meta, digits);
  text += meta.url;
  text += '\t';
  text += date;
  if (WritesRedirectTarget(meta, date)) {
    text += '\t';
    text += meta.redirectTarget;
  }
  text += "\r\n";
}

// The size of the META file's bytes for the registry, without making them.
uint64_t MetaTextSize(const MetaRegistry& registry) {
  uint64_t size = kMetaHeader.size();
  for (const Meta& meta : registry) {
    char digits[16];
    const std::string_view date = DateField(meta, digits);
    size += meta.url.size() + 1 + date.size() + 2;
    if (WritesRedirectTarget(meta, date)) size += 1 + meta.redirectTarget.size();
  }
  return size;
}

// Hands the META file's bytes to `sink` in blocks, so a large registry never
// has its whole text in memory at once. Stops at the first block that `sink`
// refuses (false).
template <typename Sink>
bool ForEachMetaBlock(const MetaRegistry& registry, Sink sink) {
  std::string block(kMetaHeader);
  block.reserve(kFileBlockSize + 4096);
  for (const Meta& meta : registry) {
    AppendMetaLine(block, meta);
    if (block.size() >= kFileBlockSize) {
      if (!sink(std::string_view(block))) return false;
      block.clear();
    }
  }
  return sink(std::string_view(block));
}

bool WriteMetaText(int fd, const MetaRegistry& registry) {
  return ForEachMetaBlock(registry, [fd](std::string_view block) { return WriteAll(fd, block); });
}

// Reads exactly `size` bytes into `buffer`; false at an error or the end of the file.
bool ReadExactly(int fd, char* buffer, size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Whether `metaFile` holds exactly the bytes that a save of the registry
// would write.
bool HoldsMetaText(const std::string& metaFile, const MetaRegistry& registry) {
  const UniqueFd file(open(metaFile.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) != MetaTextSize(registry))
    return false;
  std::string stored;
  return ForEachMetaBlock(registry, [&](std::string_view block) {
    stored.resize(block.size());
    return ReadExactly(file.get(), stored.data(), block.size()) && stored == block;
  });
}

// Writes the registry to a new file beside `target`. Returns its name, or
// nothing (with no file left behind) on any failure.
std::optional<std::string> WriteTempBeside(const std::string& target, const MetaRegistry& registry, bool durable) {
  std::string name = target + ".XXXXXX";
  UniqueFd file(mkstemp(name.data()));
  if (!file.valid()) return std::nullopt;
  // mkstemp makes the file 0600; the META file gets the usual mode. Where the
  // file system keeps no modes this may fail, which harms nothing.
  (void)fchmod(file.get(), 0666 & ~CurrentUmask());
  bool ok = WriteMetaText(file.get(), registry) && (!durable || fsync(file.get()) == 0);
  ok = file.Close() && ok;
  if (!ok) {
    unlink(name.c_str());
    return std::nullopt;
  }
  return name;
}

// Makes a rename in the directory of `file` durable; best effort.
void SyncDirectoryOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const UniqueFd handle(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.valid()) return;
  (void)fsync(handle.get());
}

}  // namespace

void ReadMetaFile(const std::string& metaFile, MetaRegistry& registry, const ShortNamer& namer) {
  std::optional<std::string> content = ReadWholeFile(metaFile);
  if (!content) return;
  ParseMetaText(*content, registry, namer);
}

void ParseMetaText(std::string_view text, MetaRegistry& registry, const ShortNamer& namer) {
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t window = std::min(rest.size(), kMetaLinePiece);
    const void* newline = std::memchr(rest.data(), '\n', window);
    size_t lineLength = newline ? static_cast<size_t>(static_cast<const char*>(newline) - rest.data()) : window;
    ReadMetaLine(rest.substr(0, lineLength), registry, namer);
    rest.remove_prefix(newline ? lineLength + 1 : lineLength);
  }
}

std::string FormatMetaFile(const MetaRegistry& registry) {
  std::string text(kMetaHeader);
  size_t total = text.size();
  for (const Meta& meta : registry) total += meta.url.size() + meta.redirectTarget.size() + 15;
  text.reserve(total);
  for (const Meta& meta : registry) AppendMetaLine(text, meta);
  return text;
}

std::string MetaBackupName(const std::string& metaFile) {
  size_t dot = metaFile.rfind('.');
  return (dot == std::string::npos ? metaFile : metaFile.substr(0, dot)) + kMetaBackupExtension;
}

void SaveMetaFile(const std::string& metaFile, const MetaRegistry& registry, bool checkOnly, std::ostream& out,
                  bool durable) {
  if (checkOnly) return;
  // A save in the course of a run that would write what the file holds
  // already leaves it alone (an update run changes few entries).
  if (!durable && HoldsMetaText(metaFile, registry)) return;
  std::optional<std::string> temp = WriteTempBeside(metaFile, registry, durable);
  if (!temp) {
    out << "! Couldn't create META file \"" << metaFile << "\"\n";
    return;
  }
  // The old file stays reachable under the backup name until the new one has
  // taken its place. Only a backup made here is removed afterwards.
  std::string backup = MetaBackupName(metaFile);
  bool backupMade = link(metaFile.c_str(), backup.c_str()) == 0;
  bool replaced = rename(temp->c_str(), metaFile.c_str()) == 0;
  if (!replaced) {
    unlink(temp->c_str());
    out << "! Couldn't create META file \"" << metaFile << "\"\n";
  }
  if (backupMade) unlink(backup.c_str());
  if (replaced && durable) SyncDirectoryOf(metaFile);
}

}  // namespace trawler
