#include "storage/localpath.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <new>

#include "base/text.h"

namespace trawler {

namespace {

bool IsAnyOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Characters FixCgiName lets through besides letters and digits.
constexpr std::array<bool, 256> kCgiNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = IsAsciiAlnum(static_cast<char>(c));
  for (char c : std::string_view("-_~#%=.\\/")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool IsCgiNameChar(char c) { return kCgiNameChars[static_cast<unsigned char>(c)]; }

bool IsNameStartChar(char c) { return IsAsciiAlnum(c) || c == '_'; }

// Renames the cgi-bin directory found at `at` (the position of its leading
// separator) to cgi-out and disguises the script name after it, so that the
// stored copy of a script is never taken for the script itself.
void RenameCgiDirectory(std::string& text, size_t at, size_t end) {
  text[at + 5] = 'o';
  text[at + 6] = 'u';
  text[at + 7] = 't';
  const size_t from = at + 8;  // the separator that ends the directory
  std::string_view rest(text.data() + from, end - from);
  size_t sep = rest.rfind('/');
  if (sep == std::string_view::npos) sep = rest.rfind('\\');
  sep += from;
  const size_t name = sep + 1;
  if (name == end) {
    text[sep] = '_';
    return;
  }
  if (std::string_view(text.data() + name, end - name).find('.') != std::string_view::npos) return;
  char raised = static_cast<char>(static_cast<unsigned char>(text[name]) + 1);
  text[name] = IsNameStartChar(raised) ? raised : '_';
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FixLocalPath(std::string_view localPath, bool fatMode) {
  std::string out(localPath);
  for (char& c : out) {
    if (IsAnyOf(c, " &*+;<>?|"))
      c = '_';
    else if (c == '\\')
      c = '/';
    else if (fatMode && c == '.')
      c = '_';
  }
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

void FixCgiName(std::string& text) {
  // A fragment, else a query, stays out of the cleaning.
  size_t end = text.find('#');
  if (end == std::string::npos) end = text.find('?');
  if (end == std::string::npos) end = text.size();

  for (size_t i = 0; i < end; ++i)
    if (!IsCgiNameChar(text[i])) text[i] = '_';

  std::string_view cleaned(text.data(), end);
  size_t at = FindNoCase(cleaned, "/cgi-bin/");
  if (at == std::string::npos) at = FindNoCase(cleaned, "\\cgi-bin\\");
  if (at != std::string::npos) RenameCgiDirectory(text, at, end);
}

std::string SafeDotComponents(std::string_view relative) {
  std::string out;
  out.reserve(relative.size() + 2);
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == ".")
      out += '_';
    else if (part == "..")
      out += "__";
    else
      out += part;
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string LocalPathFor(std::string_view base, std::string_view host, std::string_view path,
                         std::string_view defaultName) {
  // Everything after `base`, its separator included, is built and cleaned here.
  std::string rel = "/";
  rel.reserve(1 + host.size() + path.size() + defaultName.size());
  for (char c : host) rel += IsAnyOf(c, " &*+:;<>?\\|") ? '_' : c;

  char last = 0;  // the last path character taken (or skipped)
  if (host.empty() && !path.empty() && (path[0] == '/' || path[0] == '\\')) {
    last = path[0];
    path.remove_prefix(1);
  }
  path = path.substr(0, path.find_first_of("?#"));
  for (char c : path) {
    last = c;
    if (c == '/' || c == '\\')
      rel += '/';
    else if (IsAnyOf(c, " &()*+:;<>|"))
      rel += '_';
    else
      rel += c;
  }
  // Both separators end in a directory, which needs a document name.
  if (last == '/' || last == '\\') rel += defaultName;

  FixCgiName(rel);
  std::string out(base);
  out += SafeDotComponents(rel);
  return out;
}

bool CreateDirectoriesFor(const std::string& fileName, std::ostream& err,
                          std::unordered_set<std::string>* knownDirectories) {
  std::string dir;
  size_t slash = fileName.find('/', fileName.starts_with('/') ? 1 : 0);
  for (; slash != std::string::npos; slash = fileName.find('/', slash + 1)) {
    if (slash == 0) continue;
    dir.assign(fileName, 0, slash);
    if (knownDirectories && knownDirectories->count(dir)) continue;
    if (::mkdir(dir.c_str(), 0777) != 0) {
      const int error = errno;
      // An existing level is no error. Only the last level is checked for
      // being a directory: a file in the way further up makes the next mkdir fail.
      const bool lastLevel = fileName.find('/', slash + 1) == std::string::npos;
      const bool exists =
          (error == EEXIST && (!lastLevel || IsDirectory(dir))) || (error == EACCES && IsDirectory(dir));
      if (!exists) {
        err << "! Couldn't create directory " << dir << " (" << error << ")\n";
        return false;
      }
    }
    if (knownDirectories) knownDirectories->insert(dir);
  }
  return true;
}

std::optional<std::string> MakeLocalPath(std::string_view base, std::string_view host, std::string_view path,
                                         std::string_view defaultName, std::ostream& err,
                                         std::unordered_set<std::string>* knownDirectories) {
  return MakeLocalPath(LocalPathFor(base, host, path, defaultName), err, knownDirectories);
}

std::optional<std::string> MakeLocalPath(std::string name, std::ostream& err,
                                         std::unordered_set<std::string>* knownDirectories) {
  if (name.size() > kMaxLocalName) {
    err << "! Local file name too long, skipped: " << name.substr(0, kMessageExcerpt) << "...\n";
    return std::nullopt;
  }
  CreateDirectoriesFor(name, err, knownDirectories);
  return name;
}

std::string PrepareReplacement(std::string_view repl) {
  std::string out;
  if (!repl.starts_with('/')) out += '/';
  out += repl;
  if (out.ends_with('/')) out.pop_back();
  return out;
}

namespace {

bool EncodedInLink(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '%' || c == '\\'; }

}  // namespace

std::string EncodeLinkFilePart(std::string_view link) {
  const size_t end = std::min(link.find('?'), link.size());
  std::string encoded;
  encoded.reserve(link.size() + 8);
  size_t plain = 0;  // the start of the run of bytes taken as they are
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(link[i]);
    if (!EncodedInLink(c)) continue;
    encoded.append(link.substr(plain, i - plain));
    AppendPercentEscape(encoded, c);
    plain = i + 1;
  }
  encoded.append(link.substr(plain));
  return encoded;
}

std::string DecodeLinkFilePart(std::string_view link) {
  const size_t end = std::min(link.find('?'), link.size());
  std::string decoded;
  decoded.reserve(link.size());
  for (size_t i = 0; i < end; ++i) {
    const int high = link[i] == '%' && i + 2 < end ? HexDigitValue(link[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(link[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += link[i];
    }
  }
  decoded.append(link.substr(end));
  return decoded;
}

}  // namespace trawler
