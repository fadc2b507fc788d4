// Absolute URLs split into host, port and path, and the canonical URL text.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "base/limits.h"

namespace trawler {

struct UrlParts {
  std::string host;  // as written, may be empty
  std::string path;  // always begins with "/"; query and fragment included
  int port = 80;
};

// What a reference text turned out to be.
enum class [[nodiscard]] UrlParse{
    kHttp,         // an absolute http URL ("http" in any case): `parts` filled
    kNotAbsolute,  // a relative reference, a malformed http URL or port 0: `parts` untouched
    kOtherScheme,  // any other scheme: `parts` untouched
};

// Splits an absolute http URL. On success `pathEnd` (when given) receives the
// offset in `text` just after the path, where the reference ends. The
// single-slash warning goes to `warnings`.
UrlParse ParseUrl(std::string_view text, UrlParts& parts, std::ostream& warnings, size_t* pathEnd = nullptr);

// "http://host/path" for port 80, "http://host:port/path" otherwise.
std::string CanonicalUrl(std::string_view host, std::string_view path, int port);

}  // namespace trawler
