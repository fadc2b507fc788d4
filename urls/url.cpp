#include "urls/url.h"

#include "base/text.h"

namespace trawler {

namespace {

constexpr int kMaxPort = 65535;

// Characters after which a reference goes no further: the end of a quoted
// attribute value, the end of the tag, or white space.
bool EndsReference(char c) { return c == '"' || c == '>' || IsWhite(c); }

bool EndsHost(char c) { return c == ':' || c == '/' || EndsReference(c); }

}  // namespace

UrlParse ParseUrl(std::string_view text, UrlParts& parts, std::ostream& warnings, size_t* pathEnd) {
  // The reference is a C-style text: a NUL byte ends it.
  text = text.substr(0, text.find('\0'));

  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return UrlParse::kNotAbsolute;
  if (!EqualsNoCase(text.substr(0, colon), "http")) return UrlParse::kOtherScheme;

  size_t pos = colon + 1;
  if (pos >= text.size() || text[pos] != '/') return UrlParse::kNotAbsolute;
  ++pos;
  if (pos < text.size() && text[pos] == '/') {
    ++pos;
  } else {
    warnings << "! Warning: URL syntax error -> " << text << "\n";
  }

  size_t hostStart = pos;
  while (pos < text.size() && !EndsHost(text[pos])) ++pos;
  std::string_view host = text.substr(hostStart, pos - hostStart);

  int port = 80;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    // Digits saturate just above the largest port, so any length of digits is safe.
    int value = 0;
    while (pos < text.size() && IsAsciiDigit(text[pos])) {
      if (value <= kMaxPort) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    // A port may be followed by the path or by the end of the reference.
    if (pos < text.size() && text[pos] != '/' && !EndsReference(text[pos])) return UrlParse::kNotAbsolute;
    if (value > kMaxPort) return UrlParse::kNotAbsolute;
    port = value;
  }

  std::string_view path = "/";
  if (pos < text.size() && text[pos] == '/') {
    size_t pathStart = pos;
    while (pos < text.size() && !EndsReference(text[pos])) ++pos;
    path = text.substr(pathStart, pos - pathStart);
  }
  if (port == 0) return UrlParse::kNotAbsolute;

  parts.host = std::string(host);
  parts.path = std::string(path);
  parts.port = port;
  if (pathEnd) *pathEnd = pos;
  return UrlParse::kHttp;
}

std::string CanonicalUrl(std::string_view host, std::string_view path, int port) {
  std::string url = "http://";
  url.reserve(url.size() + host.size() + path.size() + 12);
  url += host;
  if (port != 80) {
    url += ':';
    url += std::to_string(port);
  }
  url += path;
  return url;
}

}  // namespace trawler
