/*
 * Derives an 8.3 name from a URL's last segment and checks it against the names a registry has
 * taken. The plain form is tried first, then forms with a growing hex number. Where that search
 * stopped is remembered in the maker between calls.
 */
#include "storage/shortname.h"

#include <algorithm>
#include <new>

#include "base/limits.h"
#include "base/text.h"

namespace trawler {

namespace {

std::string HexNumber(uint64_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n & 15]);
    n >>= 4;
  } while (n != 0);
  return out;
}

// Base "document" with n = 26 becomes "docume1a". The number must not exceed kShortNameBaseLength
// digits, or the unsigned subtraction wraps.
std::string NumberedCandidate(std::string_view base, uint64_t n, std::string_view extension, bool iso9660) {
  std::string number = HexNumber(n);
  std::string out(base.substr(0, std::min(base.size(), kShortNameBaseLength - number.size())));
  out += number;
  out += extension;
  return iso9660 ? ToUpperAscii(out) : out;
}

}  // namespace

std::optional<std::string> ShortNameMaker::ShortNameFor(std::string_view url, std::string_view defaultName,
                                                        bool iso9660, const MetaRegistry& registry) {
  if (&registry != registry_ || registry.size() < registrySize_) firstUntried_.clear();
  registry_ = &registry;
  registrySize_ = registry.size();

  std::string_view name;
  size_t slash = url.rfind('/');
  if (slash != std::string_view::npos) name = url.substr(slash + 1);
  if (name.empty()) name = defaultName;

  std::string base(name.substr(0, std::min(name.find('.'), kShortNameBaseLength)));
  for (char& c : base)
    if (!IsAsciiAlnum(c) && c != '_') c = '_';
  std::string_view extension;
  // The base ends at the first dot but the extension starts at the last: "a.tar.gz" gives "a.gz".
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) extension = name.substr(dot, 1 + kShortNameExtensionLength);

  std::string candidate = base + std::string(extension);
  if (iso9660) candidate = ToUpperAscii(candidate);
  if (!registry.ShortNameTaken(candidate)) return candidate;

  // Names are never taken back, so numbers below the remembered one stay taken.
  std::string key(1, iso9660 ? 'U' : 'l');
  key += base;
  key += '/';  // cannot occur in a base
  key += extension;
  // A reference, so the loop's progress stays in the map. A returned number is not skipped: it is
  // offered again until the registry holds it.
  uint64_t& next = firstUntried_[key];
  for (; next <= kLastShortNameNumber; ++next) {
    candidate = NumberedCandidate(base, next, extension, iso9660);
    if (!registry.ShortNameTaken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace trawler
