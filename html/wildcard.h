// Shell-style wildcard patterns: * ? [sets] and backslash escapes.
#pragma once

#include <string_view>

#include "base/word_list.h"

namespace trawler {

enum WildResult : int {
  WILD_OK = 1,
  WILD_TEXT_LEFT = 2,    // the pattern ended before the text
  WILD_TEXT_SHORT = 3,   // the text ended before the pattern
  WILD_SET_MISS = 4,     // a set did not match
  WILD_CHAR_MISS = 5,    // a literal character did not match
  WILD_BAD_PATTERN = 6,  // the pattern is malformed
};

// Case-sensitive match of the whole text.
int MatchPattern(std::string_view pattern, std::string_view text);

// MatchPattern from a "*" of the pattern on.
int MatchStar(std::string_view pattern, std::string_view text);

// True when both are non-empty and the lower-case copies match.
bool MatchNoCase(std::string_view pattern, std::string_view text);

// True when some pattern of the list matches (MatchNoCase).
bool AnyMatch(const WordList& patterns, std::string_view text);
// The first of `patterns` that matches `text`, or nullptr.
const std::string* FirstMatch(const WordList& patterns, std::string_view text);

// True when no exclusion (a word beginning with ":", matched without it)
// matches and some other word does. An empty list gives false.
bool ListMatch(const WordList& patterns, std::string_view text);

}  // namespace trawler
