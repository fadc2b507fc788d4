#include "driver/stubs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/text.h"
#include "html/rewrite.h"

namespace trawler {
namespace {

// Kept as they are in a link; every other byte is percent-encoded. ":" is
// encoded too, so a first segment never reads as a scheme.
bool KeptInLink(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-._~/!$()*+,;=@", c) != nullptr && c != '\0';
}

std::string EncodeLink(std::string_view text) {
  std::string link;
  link.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInLink(c)) {
      link += ch;
    } else {
      AppendPercentEscape(link, c);
    }
  }
  return link;
}

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The part of a local name after `base`, beginning with "/".
std::string_view BelowBase(std::string_view base, std::string_view name) {
  if (name.starts_with(base)) name.remove_prefix(base.size());
  return name;
}

bool IsDirectory(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WritePage(const std::string& name, std::string_view page) {
  const UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  return file.valid() && WriteAll(file.get(), page);
}

}  // namespace

std::string RelativeFilePath(std::string_view base, std::string_view from, std::string_view to) {
  std::string source(BelowBase(base, from)), target(BelowBase(base, to));
  if (!source.starts_with('/')) source.insert(source.begin(), '/');
  if (!target.starts_with('/')) target.insert(target.begin(), '/');
  return RelativePath(source, target);
}

std::string LocalFileLink(std::string_view base, std::string_view from, std::string_view to) {
  return EncodeLink(RelativeFilePath(base, from, to));
}

std::string RedirectStubPage(std::string_view link, std::string_view targetUrl) {
  const std::string shown = EscapeHtml(targetUrl);
  std::string page;
  page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0; url=";
  page += link;
  page += "\">\n<title>Moved: ";
  page += shown;
  page += "</title></head>\n<body><p>Moved to <a href=\"";
  page += link;
  page += "\">";
  page += shown;
  page += "</a></p></body></html>\n";
  return page;
}

StubOutcome WriteRedirectStub(std::string_view base, const std::string& stubFile, const std::string& targetFile,
                              std::string_view targetUrl, bool asPage, std::ostream& err) {
  if (stubFile == targetFile) return StubOutcome::kNotNeeded;
  if ((targetFile.starts_with(stubFile) && targetFile[stubFile.size()] == '/') || IsDirectory(stubFile))
    return StubOutcome::kNoRoom;
  const std::string path = RelativeFilePath(base, stubFile, targetFile);
  // A link from an earlier run is replaced, never written through.
  if (::unlink(stubFile.c_str()) != 0 && errno != ENOENT) {
    err << "! Couldn't replace " << stubFile << " with a redirect stub: " << std::strerror(errno) << "\n";
    return StubOutcome::kFailed;
  }
  const bool written = asPage ? WritePage(stubFile, RedirectStubPage(EncodeLink(path), targetUrl))
                              : ::symlink(path.c_str(), stubFile.c_str()) == 0;
  if (written) return StubOutcome::kWritten;
  err << "! Couldn't write the redirect stub " << stubFile << ": " << std::strerror(errno) << "\n";
  return StubOutcome::kFailed;
}

namespace {
constexpr std::string_view kFailureStubStart = "<!DOCTYPE html>\n<!-- not fetched -->\n";
}  // namespace

std::string FailureStubPage(std::string_view what, std::string_view url) {
  const std::string shown = EscapeHtml(url);
  std::string page(kFailureStubStart);
  page += "<html><head><meta charset=\"utf-8\"><title>Not fetched: ";
  page += shown;
  page += "</title></head>\n<body><p>This document could not be fetched (";
  page += EscapeHtml(what);
  page += ").</p>\n<p>Original: <a href=\"";
  page += EscapeHtml(url);
  page += "\">";
  page += shown;
  page += "</a></p></body></html>\n";
  return page;
}

bool WriteFailureStub(const std::string& file, std::string_view page) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return false;
    const std::optional<std::string> stored = ReadWholeFile(file, kFailureStubStart.size());
    if (!stored || !stored->starts_with(kFailureStubStart)) return false;
    if (::unlink(file.c_str()) != 0) return false;
  }
  return WritePage(file, page);
}

}  // namespace trawler
