// RobotsRules. The input is "<flags byte><robots.txt>\0<pattern>\0<path>"; the
// high bit of the flags also reads the robots.txt and the path repeated to
// 64 KiB (kept to half the runs: it is slow).
//
// Properties: parsing any bytes works; Allowed gives the same answer twice,
// for a copy, and for the product token in other case, and "/robots.txt" is
// always allowed. NormalizePath's output holds only printable ASCII outside
// the encoded set, with upper-case escapes of reserved bytes, and is its own
// normal form. "Disallow: /" with "Allow: <pattern>" (made a path without
// "*") allows exactly the paths whose normal form starts with the pattern's
// (equals it, with a final "$"); "Disallow: <pattern>" with "*" kept agrees
// with a plain dynamic-programming match. The repeated inputs parse and match
// in well under 2 s.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "http/robots_rules.h"

namespace {

using trawler::RobotsRules;

constexpr bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void CheckNormalForm(std::string_view text) {
  const std::string normal = RobotsRules::NormalizePath(text);
  FUZZ_CHECK(RobotsRules::NormalizePath(normal) == normal);
  for (size_t i = 0; i < normal.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(normal[i]);
    FUZZ_CHECK(c > 0x20 && c < 0x7F && std::string_view("\"<>\\^`{|}*$").find(normal[i]) == std::string_view::npos);
    if (c != '%') continue;
    FUZZ_CHECK(i + 2 < normal.size() && IsHex(normal[i + 1]) && IsHex(normal[i + 2]));
    const char decoded = static_cast<char>(std::stoi(normal.substr(i + 1, 2), nullptr, 16));
    const bool unreserved = (decoded >= 'a' && decoded <= 'z') || (decoded >= 'A' && decoded <= 'Z') ||
                            (decoded >= '0' && decoded <= '9') ||
                            std::string_view("-._~").find(decoded) != std::string_view::npos;
    FUZZ_CHECK(!unreserved);
  }
}

void CheckAnswers(const RobotsRules& rules, const RobotsRules& otherCase, std::string_view path) {
  FUZZ_CHECK(otherCase.Allowed(path) == rules.Allowed(path));
}

// A pattern that survives as one rule value: no comment, no line end, no
// blank at its end, starting with "/".
std::string RuleValue(std::string_view raw, bool keepStars) {
  std::string value = "/";
  for (char c : raw)
    if (c != '#' && c != '\r' && c != '\n' && (keepStars || c != '*')) value += c;
  while (value.back() == ' ' || value.back() == '\t') value.pop_back();
  return value;
}

// Whether the normalised pattern (pieces between "*") matches the start of
// `path`, or all of it when `anchored`: the textbook table, O(n*m).
bool ReferenceMatch(std::string_view pattern, bool anchored, std::string_view path) {
  // reach[j]: the pattern read so far matches path[0, j).
  std::vector<unsigned char> reach(path.size() + 1, 0), next(path.size() + 1);
  reach[0] = 1;
  for (char p : pattern) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= path.size(); ++j) {
      if (p == '*') {
        next[j] = reach[j] || (j > 0 && next[j - 1]);
      } else if (j > 0) {
        next[j] = reach[j - 1] && path[j - 1] == p;
      }
    }
    reach.swap(next);
  }
  if (anchored) return reach[path.size()];
  for (unsigned char r : reach)
    if (r) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t flags = data[0];
  const std::vector<std::string_view> parts =
      trawler::fuzz::SplitInput(trawler::fuzz::AsText(data + 1, size - 1), '\0', 3);
  const std::string_view text = parts[0];
  const std::string_view rawPattern = parts.size() > 1 ? parts[1] : std::string_view();
  std::string path = "/";
  if (parts.size() > 2) path += parts[2];

  const RobotsRules rules = RobotsRules::Parse(text, "Trawler");
  const RobotsRules otherCase = RobotsRules::Parse(text, "tRAWLER");
  FUZZ_CHECK(rules.Allowed("/robots.txt"));
  for (std::string_view probe : {std::string_view(path), rawPattern, std::string_view()})
    CheckAnswers(rules, otherCase, probe);
  CheckNormalForm(text);
  CheckNormalForm(path);

  const std::string normalPath = RobotsRules::NormalizePath(path);
  const bool isRobots = normalPath == "/robots.txt";

  // A prefix rule.
  std::string allow = RuleValue(rawPattern, false);
  const bool fits = allow.size() <= RobotsRules::kMaxPatternLength;
  const bool anchored = allow.back() == '$';
  if (anchored) allow.pop_back();
  const RobotsRules prefix =
      RobotsRules::Parse("User-agent: *\nDisallow: /\nAllow: " + allow + (anchored ? "$" : ""), "x");
  const std::string normalAllow = RobotsRules::NormalizePath(allow);
  const bool covered = anchored ? normalPath == normalAllow : normalPath.starts_with(normalAllow);
  FUZZ_CHECK(prefix.Allowed(path) == (isRobots || (fits && covered)));
  if (fits) FUZZ_CHECK(prefix.Allowed(allow));

  // A wildcard rule against the reference matcher, on sizes where that is cheap.
  std::string disallow = RuleValue(rawPattern, true);
  if (disallow.size() <= 256 && path.size() <= 1024) {
    const RobotsRules wildcard = RobotsRules::Parse("User-agent: *\nDisallow: " + disallow + "\n", "x");
    const bool wildAnchored = disallow.back() == '$';
    if (wildAnchored) disallow.pop_back();
    std::string normalPattern;
    std::string_view rest = disallow;
    for (size_t star; (star = rest.find('*')) != std::string_view::npos; rest.remove_prefix(star + 1))
      normalPattern += RobotsRules::NormalizePath(rest.substr(0, star)) + "*";
    normalPattern += RobotsRules::NormalizePath(rest);
    FUZZ_CHECK(wildcard.Allowed(path) == (isRobots || !ReferenceMatch(normalPattern, wildAnchored, normalPath)));
  }

  if ((flags & 0x80) && !text.empty()) {
    std::string bigText, bigPath = path;
    while (bigText.size() < 65536) bigText.append(text).append("\n");
    while (bigPath.size() < 65536) bigPath.append(path);
    // Parsing is linear and each rule's match is linear in the path, so this
    // takes milliseconds; a backtracking matcher takes forever.
    const auto began = std::chrono::steady_clock::now();
    const RobotsRules big = RobotsRules::Parse(bigText, "Trawler");
    const bool allowed = big.Allowed(bigPath);
    FUZZ_CHECK(std::chrono::steady_clock::now() - began < std::chrono::seconds(2));
    FUZZ_CHECK(big.Allowed(bigPath) == allowed);
    FUZZ_CHECK(big.Allowed("/robots.txt"));
  }
  return 0;
}
