#include "http/headers.h"

#include <algorithm>

#include "base/limits.h"
#include "base/text.h"

namespace trawler {

namespace {

constexpr const char* kUserAgents[10] = {
    "Trawler2/1.5", "Mozilla/3.0", "WebExplorer", "WebCrawler", "InfoSeek",
    "Harvest",      "Mosaic",      "Lynx",        "PRODIGY-WB", "Microsoft Internet Explorer",
};

bool MatchesTemplateChar(char c, char t) {
  switch (t) {
    case '#': return IsAsciiDigit(c);
    case '@': return c >= 'A' && c <= 'Z';
    case '$': return c >= 'a' && c <= 'z';
    case '&': return IsAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    default: return c == t;
  }
}
}  // namespace

void HeaderList::Add(std::string name, std::string value) {
  entries_.push_back(HeaderField{std::move(name), std::move(value)});
}

const HeaderField* HeaderList::Find(std::string_view name) const {
  for (const HeaderField& h : entries_)
    if (EqualsNoCase(h.name, name)) return &h;
  return nullptr;
}

void HeaderList::TrimValues() {
  for (HeaderField& h : entries_) {
    size_t n = h.value.size();
    while (n > 0 && (h.value[n - 1] == ' ' || h.value[n - 1] == '\t')) --n;
    h.value.resize(n);
  }
}

bool MatchTemplate(std::string_view text, std::string_view pattern) {
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= text.size() || !MatchesTemplateChar(text[i], pattern[i])) return false;
  }
  return i == text.size();
}

bool StaysOpen(std::string_view statusLine, const HeaderList& headers) {
  if (statusLine.substr(0, 8) != "HTTP/1.1") return false;
  const HeaderField* connection = headers.Find("Connection");
  return !connection || connection->value.find("close") == std::string::npos;
}

StatusLine ParseStatusLine(std::string_view line) {
  StatusLine result;
  if (!MatchTemplate(line, "HTTP/#.# ### *")) return result;
  result.recognised = true;
  result.majorIsOne = line[5] == '1';
  result.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  result.rest = line.substr(9);
  return result;
}

HeaderLine ParseHeaderLine(std::string_view line, std::string& name, std::string& value) {
  if (line.empty()) return HeaderLine::kEnd;
  unsigned char first = static_cast<unsigned char>(line[0]);
  if (first == ' ' || first == '\t') return HeaderLine::kContinuation;
  if (first < 0x20) return HeaderLine::kEnd;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return HeaderLine::kNoColon;
  size_t start = colon + 1;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  name.assign(line.substr(0, colon));
  value.assign(line.substr(start));
  return HeaderLine::kField;
}

ContentLength ParseContentLength(std::string_view value) {
  ContentLength length;
  length.announced = std::max<int64_t>(0, ParseLeadingInt(value));
  const std::string_view digits = TrimTrailingWhite(SkipWhite(value));
  if (digits.empty() || digits.size() > 18) return length;
  int64_t framing = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return length;
    framing = framing * 10 + (c - '0');
  }
  length.framing = framing;
  return length;
}

std::optional<std::string> BasicRealm(std::string_view challenge) {
  constexpr std::string_view kBasic = "basic";
  if (!StartsWithNoCase(challenge, kBasic)) return std::nullopt;
  size_t open = challenge.find('"', kBasic.size());
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = challenge.substr(open + 1);
  rest = rest.substr(0, rest.find('"'));
  return std::string(rest.substr(0, kMaxRealmName));
}

const char* UserAgent(int cham) {
  if (cham < 0 || cham > 9) cham = 0;
  return kUserAgents[cham];
}

}  // namespace trawler
