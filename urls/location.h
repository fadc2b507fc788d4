// The target of a redirect: a Location header value resolved against the URL
// that was requested, or the reason it is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "urls/url.h"

namespace trawler {

enum class LocationRefusal { kNone, kEmpty, kTooLong, kControlCharacter, kOtherScheme, kMalformed };

struct ResolvedLocation {
  LocationRefusal refusal = LocationRefusal::kNone;  // kNone: the fields below hold the target
  Scheme scheme = Scheme::kHttp;
  std::string host;
  int port = 80;
  std::string path;  // begins with "/", may carry "?query", never a "#fragment"
};

// Resolves `location` (a header value from the server, untrusted) against the
// request URL given by its parts; `basePath` may carry a query. The target's
// path has no "." or ".." segment and no byte that could split a request line
// or end a URL early (those are written as %XX), and its canonical URL fits
// kMaxUrlLength.
ResolvedLocation ResolveLocation(std::string_view location, Scheme baseScheme, std::string_view baseHost, int basePort,
                                 std::string_view basePath);

// What is wrong with a refused value, for messages after "the location": "holds control characters", ...
std::string_view RefusalText(LocationRefusal refusal);

// A printable excerpt of outside text for console and log lines: every byte
// below 0x20, 0x7F and every byte from 0x80 is written as %XX, and a text
// longer than `maxBytes` is cut after that many bytes with "...".
std::string PrintableExcerpt(std::string_view text, size_t maxBytes);

}  // namespace trawler
