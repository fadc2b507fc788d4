// Absolute URLs split into scheme, host, port and path, and the canonical URL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "base/limits.h"

namespace trawler {

// The schemes that are fetched.
enum class Scheme : uint8_t { kHttp, kHttps };

constexpr std::string_view SchemeName(Scheme scheme) { return scheme == Scheme::kHttps ? "https" : "http"; }
constexpr int DefaultPort(Scheme scheme) { return scheme == Scheme::kHttps ? 443 : 80; }

struct UrlParts {
  std::string host;  // as written, may be empty
  std::string path;  // always begins with "/"; query and fragment included
  int port = 80;
  Scheme scheme = Scheme::kHttp;
};

// What a reference text turned out to be.
enum class [[nodiscard]] UrlParse{
    kAbsolute,     // an absolute http or https URL (the scheme in any case): `parts` filled
    kNotAbsolute,  // a relative reference, a malformed http(s) URL or port 0: `parts` untouched
    kOtherScheme,  // any other scheme: `parts` untouched
};

// Splits an absolute http or https URL. On success `pathEnd` (when given) receives the
// offset in `text` just after the path, where the reference ends. The
// single-slash warning goes to `warnings`.
UrlParse ParseUrl(std::string_view text, UrlParts& parts, std::ostream& warnings, size_t* pathEnd = nullptr);

// "scheme://host/path" for the scheme's default port, "scheme://host:port/path" otherwise.
std::string CanonicalUrl(Scheme scheme, std::string_view host, std::string_view path, int port);
// Its length, without making it.
size_t CanonicalUrlLength(Scheme scheme, std::string_view host, std::string_view path, int port);

}  // namespace trawler
