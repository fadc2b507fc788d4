// Redirect targets. The input is "<flags byte><base path>\n<Location value>";
// bit 0 of the flags picks an https base, bit 1 a port other than the
// scheme's default.
#include <string>

#include "base/limits.h"
#include "fuzz/fuzz_check.h"
#include "urls/location.h"
#include "urls/url.h"

namespace {

using trawler::LocationRefusal;
using trawler::ResolvedLocation;

bool SameTarget(const ResolvedLocation& a, const ResolvedLocation& b) {
  return a.refusal == b.refusal && a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path;
}

bool HasOnlyVisibleAscii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte >= 0x7F) return false;
  }
  return true;
}

// No segment of the path part is "." or "..".
void CheckSimplified(std::string_view path) {
  path = path.substr(0, path.find('?'));
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view segment = path.substr(start, end - start);
    FUZZ_CHECK(segment != "." && segment != "..");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

void CheckTarget(const ResolvedLocation& target) {
  FUZZ_CHECK(!target.path.empty() && target.path.front() == '/');
  FUZZ_CHECK(target.port > 0 && target.port <= 65535);
  FUZZ_CHECK(!target.host.empty());
  FUZZ_CHECK(HasOnlyVisibleAscii(target.host) && HasOnlyVisibleAscii(target.path));
  FUZZ_CHECK(target.path.find('#') == std::string::npos);
  CheckSimplified(target.path);

  const std::string canonical = trawler::CanonicalUrl(target.scheme, target.host, target.path, target.port);
  FUZZ_CHECK(canonical.size() <= trawler::kMaxUrlLength);
  // The canonical text leads back to the same target from any base...
  FUZZ_CHECK(SameTarget(trawler::ResolveLocation(canonical, trawler::Scheme::kHttps, "other", 8443, "/z/y?w"), target));
  // ...and reads back whole as the same URL where the rest of the system parses stored URLs.
  trawler::UrlParts parts;
  std::ostream noWarnings(nullptr);
  size_t end = 0;
  FUZZ_CHECK(trawler::ParseUrl(canonical, parts, noWarnings, &end) == trawler::UrlParse::kAbsolute);
  FUZZ_CHECK(end == canonical.size() && parts.scheme == target.scheme && parts.host == target.host &&
             parts.port == target.port && parts.path == target.path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const trawler::Scheme scheme = (data[0] & 1) ? trawler::Scheme::kHttps : trawler::Scheme::kHttp;
  const int port = (data[0] & 2) ? 8080 : trawler::DefaultPort(scheme);
  const auto parts = trawler::fuzz::SplitInput(trawler::fuzz::AsText(data + 1, size - 1), '\n', 2);
  const std::string_view location = parts.back();
  const std::string_view basePath = parts.size() == 2 ? parts[0] : "/a/b.html?q";

  const ResolvedLocation target = trawler::ResolveLocation(location, scheme, "h", port, basePath);
  if (target.refusal == LocationRefusal::kNone)
    CheckTarget(target);
  else
    FUZZ_CHECK(!trawler::RefusalText(target.refusal).empty());

  const std::string excerpt = trawler::PrintableExcerpt(location, trawler::kMessageExcerpt);
  for (char c : excerpt) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  FUZZ_CHECK(excerpt.size() <= 3 * trawler::kMessageExcerpt + 3);
  return 0;
}
