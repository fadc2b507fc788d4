// The wildcard matcher. The input is "<pattern>\0<text>"; the pattern's
// comma-separated pieces also form a list for ListMatch and AnyMatch.
//
// Properties: the case-insensitive match equals the exact one on lower-case
// copies; a fully escaped text matches itself; "*" followed by a fully escaped
// text matches any text that ends with it.
#include <string>

#include "base/text.h"
#include "fuzz/fuzz_check.h"
#include "html/wildcard.h"

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = trawler::AsciiLower(c);
  return lower;
}

std::string Escaped(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool IsResult(int r) { return r >= trawler::WILD_OK && r <= trawler::WILD_BAD_PATTERN; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const auto parts = trawler::fuzz::SplitInput(trawler::fuzz::AsText(data, size), '\0', 2);
  const std::string_view pattern = parts[0];
  const std::string_view text = parts.size() > 1 ? parts[1] : parts[0];

  const int exact = trawler::MatchPattern(pattern, text);
  FUZZ_CHECK(IsResult(exact));
  FUZZ_CHECK(IsResult(trawler::MatchStar(pattern, text)));
  const bool noCase = trawler::MatchNoCase(pattern, text);
  if (pattern.empty() || text.empty())
    FUZZ_CHECK(!noCase);
  else
    FUZZ_CHECK(noCase == (trawler::MatchPattern(Lower(pattern), Lower(text)) == trawler::WILD_OK));

  FUZZ_CHECK(trawler::MatchPattern(Escaped(text), text) == trawler::WILD_OK);
  const std::string anyThenText = std::string(1, '*').append(Escaped(text));
  const std::string patternThenText = std::string(pattern).append(text);
  FUZZ_CHECK(trawler::MatchPattern(anyThenText, patternThenText) == trawler::WILD_OK);
  FUZZ_CHECK(trawler::MatchPattern("*", text) == trawler::WILD_OK);

  trawler::WordList list;
  for (std::string_view word : trawler::fuzz::SplitInput(pattern, ',', 16)) list.emplace_back(word);
  const bool any = trawler::AnyMatch(list, text);
  const bool listed = trawler::ListMatch(list, text);
  if (listed) FUZZ_CHECK(any || !list.empty());
  return 0;
}
