// URL parsing, reference resolution and path simplification. The input is
// "<flags byte><current document path>\n<reference>".
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "html/tags.h"
#include "urls/path.h"
#include "urls/url.h"

namespace {

// No "//", and no segment that is "." or "..".
void CheckSimplified(const std::string& path) {
  FUZZ_CHECK(path.find("//") == std::string::npos);
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string_view segment = std::string_view(path).substr(start, end - start);
    FUZZ_CHECK(segment != "." && segment != "..");
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  const bool fixsl = data[0] & 1;
  const auto parts = trawler::fuzz::SplitInput(trawler::fuzz::AsText(data + 1, size - 1), '\n', 2);
  const std::string_view reference = parts.back();
  std::ostringstream warnings;

  trawler::UrlParts url;
  size_t pathEnd = 0;
  const trawler::UrlParse parsed = trawler::ParseUrl(reference, url, warnings, &pathEnd);
  if (parsed == trawler::UrlParse::kAbsolute) {
    FUZZ_CHECK(url.port > 0 && url.port <= 65535);
    FUZZ_CHECK(!url.path.empty() && url.path.front() == '/');
    FUZZ_CHECK(pathEnd <= reference.size());
    const std::string canonical = trawler::CanonicalUrl(url.scheme, url.host, url.path, url.port);
    // The canonical text reads back as the same parts when the host is plain.
    if (url.host.find_first_of(":/\"> \t\r\n\v\f") == std::string::npos &&
        url.path.find_first_of("\"> \t\r\n\v\f") == std::string::npos) {
      trawler::UrlParts again;
      FUZZ_CHECK(trawler::ParseUrl(canonical, again, warnings) == trawler::UrlParse::kAbsolute &&
                 again.port == url.port);
      FUZZ_CHECK(again.host == url.host && again.path == url.path);
    }
  }

  std::string path(reference);
  trawler::SimplifyPath(path);
  CheckSimplified(path);
  if (!reference.empty() && reference.front() == '/') FUZZ_CHECK(!path.empty() && path.front() == '/');
  std::string twice = path;
  trawler::SimplifyPath(twice);
  FUZZ_CHECK(twice == path);

  trawler::Node current;
  current.host = "h";
  std::string currentPath = parts.size() == 2 ? std::string(parts[0]) : "/a/b.html";
  if (currentPath.empty() || currentPath.front() != '/') currentPath = std::string(1, '/').append(currentPath);
  current.path = currentPath;
  const auto resolved = trawler::ResolveReference(reference, current, fixsl, warnings);
  if (resolved) {
    FUZZ_CHECK(!resolved->path.empty() && resolved->path.front() == '/');
    FUZZ_CHECK(resolved->port > 0 && resolved->port <= 65535);
  }
  return 0;
}
