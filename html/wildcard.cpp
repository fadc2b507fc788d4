#include "html/wildcard.h"

#include <algorithm>

#include "base/text.h"

namespace trawler {

namespace {

// The matcher reads every pattern and text character through `Fold`, so the
// case-insensitive form equals the plain one run on lower-case copies.
struct Exact {
  static char Fold(char c) { return c; }
};
struct Lower {
  static char Fold(char c) { return AsciiLower(c); }
};

template <class Case>
int MatchStarFrom(std::string_view p, std::string_view t);

// Matches the set that opens at p[pi] ("[") against the text character `c`.
// On success leaves `pi` at the set's closing "]".
template <class Case>
int MatchSet(std::string_view p, size_t& pi, char c) {
  const size_t n = p.size();
  ++pi;
  bool invert = false;
  if (pi < n && (p[pi] == '!' || p[pi] == '^')) {
    invert = true;
    ++pi;
  }
  if (pi < n && p[pi] == ']') return WILD_BAD_PATTERN;

  bool member = false;
  for (;;) {
    if (pi >= n) return WILD_BAD_PATTERN;
    if (p[pi] == ']') break;
    if (p[pi] == '\\' && ++pi >= n) return WILD_BAD_PATTERN;
    const char first = Case::Fold(p[pi++]);
    if (pi >= n) return WILD_BAD_PATTERN;
    if (p[pi] == '-') {
      if (++pi >= n || p[pi] == ']') return WILD_BAD_PATTERN;
      if (p[pi] == '\\' && ++pi >= n) return WILD_BAD_PATTERN;
      const char second = Case::Fold(p[pi++]);
      const auto a = static_cast<unsigned char>(first);
      const auto b = static_cast<unsigned char>(second);
      const auto uc = static_cast<unsigned char>(c);
      member = uc >= std::min(a, b) && uc <= std::max(a, b);  // either order
    } else {
      member = first == c;
    }
    if (member) break;
  }

  if (member == invert) return WILD_SET_MISS;
  // A member held the character: skip the rest of the set up to its "]".
  while (pi < n && p[pi] != ']') {
    if (p[pi] == '\\') ++pi;
    ++pi;
  }
  return pi < n ? WILD_OK : WILD_BAD_PATTERN;
}

template <class Case>
int MatchFrom(std::string_view p, std::string_view t) {
  size_t pi = 0;
  size_t ti = 0;
  while (pi < p.size()) {
    if (ti == t.size()) return p.substr(pi) == "*" ? WILD_OK : WILD_TEXT_SHORT;
    const char c = Case::Fold(t[ti]);
    switch (p[pi]) {
      case '?': break;
      case '*': return MatchStarFrom<Case>(p.substr(pi), t.substr(ti));
      case '[': {
        const int set = MatchSet<Case>(p, pi, c);
        if (set != WILD_OK) return set;
        break;
      }
      case '\\':
        if (++pi == p.size()) return WILD_BAD_PATTERN;
        if (Case::Fold(p[pi]) != c) return WILD_CHAR_MISS;
        break;
      default:
        if (Case::Fold(p[pi]) != c) return WILD_CHAR_MISS;
        break;
    }
    ++pi;
    ++ti;
  }
  return ti == t.size() ? WILD_OK : WILD_TEXT_LEFT;
}

// Every way out of this loop but a match ends the whole match: the text has
// run out, or the pattern is bad. That keeps a pattern with many stars linear
// in the text instead of exponential.
template <class Case>
int MatchStarFrom(std::string_view p, std::string_view t) {
  size_t pi = 0;
  size_t ti = 0;
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) {
    if (p[pi] == '?') {
      if (ti == t.size()) return WILD_TEXT_SHORT;
      ++ti;
    }
    ++pi;
  }
  if (pi == p.size()) return WILD_OK;

  char key = p[pi];
  if (key == '\\') {
    if (pi + 1 == p.size()) return WILD_BAD_PATTERN;
    key = p[pi + 1];
  }
  key = Case::Fold(key);

  const std::string_view rest = p.substr(pi);
  int result = WILD_CHAR_MISS;  // no try yet
  for (;;) {
    if (key == '[' || (ti < t.size() && Case::Fold(t[ti]) == key)) result = MatchFrom<Case>(rest, t.substr(ti));
    if (ti == t.size()) return WILD_TEXT_SHORT;
    ++ti;
    if (result == WILD_OK || result == WILD_TEXT_SHORT || result == WILD_BAD_PATTERN) return result;
  }
}

}  // namespace

int MatchPattern(std::string_view pattern, std::string_view text) { return MatchFrom<Exact>(pattern, text); }

int MatchStar(std::string_view pattern, std::string_view text) { return MatchStarFrom<Exact>(pattern, text); }

bool MatchNoCase(std::string_view pattern, std::string_view text) {
  if (pattern.empty() || text.empty()) return false;
  return MatchFrom<Lower>(pattern, text) == WILD_OK;
}

bool AnyMatch(const WordList& patterns, std::string_view text) { return FirstMatch(patterns, text) != nullptr; }

const std::string* FirstMatch(const WordList& patterns, std::string_view text) {
  for (const std::string& pattern : patterns)
    if (MatchNoCase(pattern, text)) return &pattern;
  return nullptr;
}

bool ListMatch(const WordList& patterns, std::string_view text) {
  bool matched = false;
  for (const std::string& word : patterns) {
    if (!word.empty() && word.front() == ':') {
      if (MatchNoCase(std::string_view(word).substr(1), text)) return false;
    } else if (!matched) {
      matched = MatchNoCase(word, text);
    }
  }
  return matched;
}

}  // namespace trawler
