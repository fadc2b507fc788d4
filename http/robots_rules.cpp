#include "http/robots_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/text.h"

namespace trawler {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The product name of a User-agent value or of our own token: the text
// before any white space or "/" (a version or a comment may follow it).
std::string_view ProductName(std::string_view value) {
  return TrimBlanks(value.substr(0, value.find_first_of(" \t/")));
}

constexpr bool IsUnreserved(unsigned char c) {
  return IsAsciiAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Bytes the normalised form never holds raw.
constexpr std::array<bool, 256> kMustEncode = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = c <= 0x20 || c >= 0x7F ||
               std::string_view("\"<>\\^`{|}*$%").find(static_cast<char>(c)) != std::string_view::npos;
  return table;
}();

// A plain non-negative decimal number: "10", "2.5", ".5", "3.".
std::optional<double> ParseSeconds(std::string_view value) {
  bool digit = false, dot = false;
  for (char c : value) {
    if (IsAsciiDigit(c)) {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double seconds = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
  if (error != std::errc() || stop != end) return std::nullopt;
  return seconds;
}

// The first occurrence of `needle` (not empty) in `text` at or after `from`,
// by Knuth-Morris-Pratt so that hostile patterns cannot make it quadratic.
// `failure` is scratch space.
size_t FindFrom(std::string_view text, size_t from, std::string_view needle, std::vector<size_t>& failure) {
  failure.assign(needle.size(), 0);
  for (size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = failure[k - 1];
    if (needle[i] == needle[k]) ++k;
    failure[i] = k;
  }
  for (size_t i = from, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != needle[k]) k = failure[k - 1];
    if (text[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - k;
  }
  return std::string_view::npos;
}

enum class Key { kUserAgent, kAllow, kDisallow, kCrawlDelay, kOther };

Key KeyOf(std::string_view key) {
  if (EqualsNoCase(key, "user-agent")) return Key::kUserAgent;
  if (EqualsNoCase(key, "allow")) return Key::kAllow;
  if (EqualsNoCase(key, "disallow")) return Key::kDisallow;
  if (EqualsNoCase(key, "crawl-delay")) return Key::kCrawlDelay;
  return Key::kOther;
}

}  // namespace

std::string RobotsRules::NormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c == '%' && i + 2 < path.size()) {
      const int high = HexDigitValue(path[i + 1]);
      const int low = HexDigitValue(path[i + 2]);
      if (high >= 0 && low >= 0) {
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (IsUnreserved(byte)) {
          out += static_cast<char>(byte);
        } else {
          AppendPercentEscape(out, byte);
        }
        i += 2;
        continue;
      }
    }
    if (kMustEncode[c]) {
      AppendPercentEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<RobotsRules::Rule> RobotsRules::MakeRule(std::string_view value, bool allow) {
  // An empty value matches nothing; a value that is no path ("page.html", a
  // whole URL) could never match one.
  if (value.empty() || value.size() > kMaxPatternLength || (value.front() != '/' && value.front() != '*'))
    return std::nullopt;
  Rule rule{{}, value.back() == '$', allow, 0};
  if (rule.anchored) value.remove_suffix(1);
  for (size_t star; (star = value.find('*')) != std::string_view::npos; value.remove_prefix(star + 1)) {
    rule.pattern += NormalizePath(value.substr(0, star));
    rule.pattern += '*';
  }
  rule.pattern += NormalizePath(value);
  rule.specificity = rule.pattern.size() + (rule.anchored ? 1 : 0);
  return rule;
}

bool RobotsRules::Matches(const Rule& rule, std::string_view path, std::vector<size_t>& scratch) {
  std::string_view pattern = rule.pattern;
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return rule.anchored ? path == pattern : path.starts_with(pattern);
  if (!path.starts_with(pattern.substr(0, star))) return false;
  size_t at = star;
  pattern.remove_prefix(star + 1);
  // Each piece between stars matches at its first place after the previous
  // piece: an earlier place never leaves less room for the pieces after it.
  while ((star = pattern.find('*')) != std::string_view::npos) {
    const std::string_view piece = pattern.substr(0, star);
    pattern.remove_prefix(star + 1);
    if (piece.empty()) continue;
    const size_t found = FindFrom(path, at, piece, scratch);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
  }
  if (rule.anchored) return path.size() - at >= pattern.size() && path.ends_with(pattern);
  return pattern.empty() || FindFrom(path, at, pattern, scratch) != std::string_view::npos;
}

RobotsRules RobotsRules::Parse(std::string_view text, std::string_view productToken) {
  if (text.size() > kMaxParsed) {
    const bool cutAtLineEnd = text[kMaxParsed] == '\n' || text[kMaxParsed] == '\r';
    text = text.substr(0, kMaxParsed);
    if (!cutAtLineEnd) {
      const size_t lastEnd = text.find_last_of("\r\n");
      text = text.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd);
    }
  }
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const std::string_view ourName = ProductName(productToken);

  struct Found {
    bool named = false;  // some User-agent line named it, with or without rules
    std::vector<Rule> rules;
    std::optional<double> crawlDelay;
  } ours, forAll;
  bool readingAgents = false;  // the last key line was a User-agent line
  // Whom the current group names; nobody before the first User-agent line.
  bool groupForUs = false, groupForAll = false;

  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;

    line = line.substr(0, line.find('#'));
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const Key key = KeyOf(TrimBlanks(line.substr(0, colon)));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (key == Key::kOther) continue;

    if (key == Key::kUserAgent) {
      if (!readingAgents) groupForUs = groupForAll = false;
      readingAgents = true;
      const std::string_view name = ProductName(value);
      if (name == "*") {
        groupForAll = forAll.named = true;
      } else if (!ourName.empty() && EqualsNoCase(name, ourName)) {
        groupForUs = ours.named = true;
      }
      continue;
    }
    readingAgents = false;
    if (!groupForUs && !groupForAll) continue;
    if (key == Key::kCrawlDelay) {
      const std::optional<double> seconds = ParseSeconds(value);
      if (groupForUs && !ours.crawlDelay) ours.crawlDelay = seconds;
      if (groupForAll && !forAll.crawlDelay) forAll.crawlDelay = seconds;
      continue;
    }
    const std::optional<Rule> rule = MakeRule(value, key == Key::kAllow);
    if (!rule) continue;
    if (groupForUs) ours.rules.push_back(*rule);
    if (groupForAll) forAll.rules.push_back(*rule);
  }

  RobotsRules result;
  Found& chosen = ours.named ? ours : forAll;
  result.rules_ = std::move(chosen.rules);
  result.crawlDelay_ = chosen.crawlDelay;
  // Most specific first, Allow before Disallow of the same length: the first
  // match decides. Repeated rules are kept once.
  const auto key = [](const Rule& rule) {
    return std::make_tuple(-static_cast<ptrdiff_t>(rule.specificity), !rule.allow, std::string_view(rule.pattern),
                           rule.anchored);
  };
  std::sort(result.rules_.begin(), result.rules_.end(), [&](const Rule& a, const Rule& b) { return key(a) < key(b); });
  result.rules_.erase(std::unique(result.rules_.begin(), result.rules_.end(),
                                  [&](const Rule& a, const Rule& b) { return key(a) == key(b); }),
                      result.rules_.end());
  return result;
}

RobotsRules RobotsRules::AllowAll() { return RobotsRules(); }

RobotsRules RobotsRules::DisallowAll() {
  RobotsRules result;
  result.rules_.push_back(*MakeRule("/", false));
  return result;
}

bool RobotsRules::Allowed(std::string_view pathAndQuery) const {
  const std::string path = NormalizePath(pathAndQuery.empty() ? std::string_view("/") : pathAndQuery);
  if (path == "/robots.txt") return true;
  std::vector<size_t> scratch;
  for (const Rule& rule : rules_)
    if (Matches(rule, path, scratch)) return rule.allow;
  return true;
}

}  // namespace trawler
