#include "urls/url.h"

#include <charconv>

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
  Scheme scheme;
  if (EqualsNoCase(text.substr(0, colon), "http"))
    scheme = Scheme::kHttp;
  else if (EqualsNoCase(text.substr(0, colon), "https"))
    scheme = Scheme::kHttps;
  else
    return UrlParse::kOtherScheme;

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

  int port = DefaultPort(scheme);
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
  parts.scheme = scheme;
  if (pathEnd) *pathEnd = pos;
  return UrlParse::kAbsolute;
}

size_t CanonicalUrlLength(Scheme scheme, std::string_view host, std::string_view path, int port) {
  size_t length = SchemeName(scheme).size() + 3 + host.size() + path.size();
  if (port != DefaultPort(scheme)) {
    char digits[16];
    length += 1 + static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, port).ptr - digits);
  }
  return length;
}

std::string CanonicalUrl(Scheme scheme, std::string_view host, std::string_view path, int port) {
  const std::string_view name = SchemeName(scheme);
  std::string url;
  url.reserve(name.size() + 3 + host.size() + path.size() + 6);
  url += name;
  url += "://";
  url += host;
  if (port != DefaultPort(scheme)) {
    url += ':';
    url += std::to_string(port);
  }
  url += path;
  return url;
}

}  // namespace trawler
