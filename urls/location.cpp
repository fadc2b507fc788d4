#include "urls/location.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "base/limits.h"
#include "base/text.h"
#include "urls/path.h"

namespace trawler {

namespace {

constexpr bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Bytes written as %XX in a target path: besides control, blank and non-ASCII
// bytes, the quote and ">" that end a URL wherever a stored URL is read back.
constexpr bool NeedsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '"' || c == '>'; }

// The length of a leading "scheme:" (ALPHA *(ALPHA / DIGIT / "+" / "-" / "."),
// without its ":"), or npos when the text starts with none.
size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text.front())) return std::string_view::npos;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') break;
  }
  return std::string_view::npos;
}

// Host names as DNS knows them; user information, percent escapes and any
// other byte make the URL malformed.
bool IsHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; });
}

// Reads "http://authority/path?query" (any scheme case) into `target`, the
// path and query unsimplified into `pathAndQuery`. False when it is malformed.
bool ReadAbsolute(std::string_view text, ResolvedLocation& target, std::string& pathAndQuery) {
  const size_t colon = text.find(':');
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  // The authority ends at the path or the query; the path is taken as written
  // here because ParseUrl would end it at a blank or a quote.
  const size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
  const std::string_view tail = rest.substr(authorityEnd);
  const std::string_view head = text.substr(0, text.size() - tail.size());

  UrlParts parts;
  std::ostream& noWarnings = DiscardStream();  // ParseUrl warns only about a single "/", which never gets here
  size_t headEnd = 0;
  if (ParseUrl(head, parts, noWarnings, &headEnd) != UrlParse::kAbsolute || headEnd != head.size() ||
      !IsHostName(parts.host))
    return false;
  target.scheme = parts.scheme;
  target.host = std::move(parts.host);
  target.port = parts.port;
  pathAndQuery = tail.starts_with('/') ? std::string(tail) : Concat({"/", tail});
  return true;
}

// Removes dot segments from the path (not from its query), makes sure it
// begins with "/", and escapes what must not reach a request line.
std::string FinishPath(std::string path) {
  std::string query;
  if (const size_t queryStart = path.find('?'); queryStart != std::string::npos) {
    query = path.substr(queryStart);
    path.resize(queryStart);
  }
  SimplifyPath(path);
  if (!path.starts_with('/')) path.insert(0, 1, '/');
  path += query;

  if (std::none_of(path.begin(), path.end(), [](char c) { return NeedsEscape(static_cast<unsigned char>(c)); }))
    return path;
  std::string escaped;
  escaped.reserve(path.size());
  for (char c : path) {
    if (NeedsEscape(static_cast<unsigned char>(c)))
      AppendPercentEscape(escaped, static_cast<unsigned char>(c));
    else
      escaped += c;
  }
  return escaped;
}

ResolvedLocation Refused(LocationRefusal refusal) {
  ResolvedLocation target;
  target.refusal = refusal;
  return target;
}

}  // namespace

ResolvedLocation ResolveLocation(std::string_view location, Scheme baseScheme, std::string_view baseHost, int basePort,
                                 std::string_view basePath) {
  location = TrimBlanks(location);
  if (location.empty()) return Refused(LocationRefusal::kEmpty);
  if (location.size() > kMaxUrlLength) return Refused(LocationRefusal::kTooLong);
  if (std::any_of(location.begin(), location.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
    return Refused(LocationRefusal::kControlCharacter);
  location = location.substr(0, location.find('#'));

  ResolvedLocation target;
  std::string pathAndQuery;
  const size_t schemeLength = SchemeLength(location);
  if (schemeLength != std::string_view::npos) {
    const std::string_view scheme = location.substr(0, schemeLength);
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) return Refused(LocationRefusal::kOtherScheme);
    if (!ReadAbsolute(location, target, pathAndQuery)) return Refused(LocationRefusal::kMalformed);
  } else if (location.starts_with("//")) {
    if (!ReadAbsolute(Concat({SchemeName(baseScheme), ":", location}), target, pathAndQuery))
      return Refused(LocationRefusal::kMalformed);
  } else {
    target.scheme = baseScheme;
    target.host = std::string(baseHost);
    target.port = basePort;
    // A fragment is never part of a request; the base should carry none anyway.
    basePath = basePath.substr(0, basePath.find('#'));
    const std::string_view baseWithoutQuery = basePath.substr(0, basePath.find('?'));
    if (location.empty())  // only a fragment was given: the base itself
      pathAndQuery = std::string(basePath);
    else if (location.starts_with('/'))
      pathAndQuery = std::string(location);
    else if (location.starts_with('?'))
      pathAndQuery = Concat({baseWithoutQuery, location});
    else
      pathAndQuery = Concat({baseWithoutQuery.substr(0, baseWithoutQuery.rfind('/') + 1), location});
  }
  target.path = FinishPath(std::move(pathAndQuery));

  // Escapes and a long base can make the target longer than the value was.
  if (CanonicalUrlLength(target.scheme, target.host, target.path, target.port) > kMaxUrlLength)
    return Refused(LocationRefusal::kTooLong);
  return target;
}

std::string_view RefusalText(LocationRefusal refusal) {
  switch (refusal) {
    case LocationRefusal::kNone: return "is accepted";
    case LocationRefusal::kEmpty: return "is empty";
    case LocationRefusal::kTooLong: return "is too long";
    case LocationRefusal::kControlCharacter: return "holds control characters";
    case LocationRefusal::kOtherScheme: return "is not an http or https URL";
    case LocationRefusal::kMalformed: return "is malformed";
  }
  return "is malformed";
}

std::string PrintableExcerpt(std::string_view text, size_t maxBytes) {
  const std::string_view shown = text.substr(0, maxBytes);
  std::string excerpt;
  excerpt.reserve(shown.size() + 3);
  for (char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControl(byte) || byte >= 0x80)
      AppendPercentEscape(excerpt, byte);
    else
      excerpt += c;
  }
  if (shown.size() < text.size()) excerpt += "...";
  return excerpt;
}

}  // namespace trawler
