// robots.txt read as RFC 9309 describes it: the Allow and Disallow rules of
// the group for one product token, matched by longest pattern.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawler {

// The rules of one robots.txt for one product token.
class RobotsRules {
 public:
  // Bytes of a robots.txt that are read; a line cut by this limit is dropped.
  static constexpr size_t kMaxParsed = 500 * 1024;
  // Longer Allow/Disallow values are ignored (they bound the matching cost).
  static constexpr size_t kMaxPatternLength = 2048;

  // Lines end at LF, CR or CRLF; a UTF-8 byte order mark at the start is
  // skipped; "#" starts a comment. A line is "key: value", the key without
  // regard to case, blanks around both trimmed. A group is a run of
  // User-agent lines followed by rule lines (Allow, Disallow, Crawl-delay);
  // other keys are ignored, and so are rules before the first User-agent.
  //
  // The rules that apply are those of every group with a User-agent line
  // naming `productToken` (ignoring case; the value's product name ends at
  // white space or "/", so "Trawler/1.5" names "trawler" but "TrawlerX" does
  // not), even when those groups hold no rule; when none names it, those of
  // every group for "*"; else none.
  static RobotsRules Parse(std::string_view text, std::string_view productToken);

  static RobotsRules AllowAll();     // e.g. robots.txt answered 4xx
  static RobotsRules DisallowAll();  // e.g. answered 5xx or unreachable

  // Whether a URL with this path and query ("/a/b?c") may be fetched. The
  // longest matching pattern wins, Allow when an Allow and a Disallow pattern
  // of that length match; no match allows. "/robots.txt" is always allowed.
  // An empty text counts as "/".
  bool Allowed(std::string_view pathAndQuery) const;

  // The first valid Crawl-delay of the chosen groups, in seconds: a plain
  // decimal number ("10", "0.5"); other values are ignored.
  std::optional<double> crawlDelay() const { return crawlDelay_; }

  // The form in which paths and patterns are compared, byte for byte:
  // "%xx" escapes of letters, digits, "-", ".", "_" and "~" are decoded,
  // other escapes upper-cased; controls, space, non-ASCII bytes, the
  // characters a URL may not hold raw ("\"<>\\^`{|}"), "*" and "$" (so that a
  // pattern can name them as "%2A" and "%24") and a "%" that starts no escape
  // are percent-encoded. Applied twice it changes nothing more.
  static std::string NormalizePath(std::string_view path);

 private:
  struct Rule {
    std::string pattern;  // normalised; "*" is a wildcard, a literal "$" is "%24"
    bool anchored;        // the value ended with "$": the pattern must reach the path's end
    bool allow;
    size_t specificity;  // the value's length in normalised form, "*" and "$" included
  };

  static std::optional<Rule> MakeRule(std::string_view value, bool allow);
  static bool Matches(const Rule& rule, std::string_view path, std::vector<size_t>& scratch);

  std::vector<Rule> rules_;
  std::optional<double> crawlDelay_;
};

}  // namespace trawler
