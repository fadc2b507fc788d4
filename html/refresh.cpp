#include "html/refresh.h"

#include "base/text.h"

namespace trawler {

std::optional<RefreshUrl> ParseRefresh(std::string_view content) {
  const size_t size = content.size();
  size_t at = 0;
  auto skipSpace = [&] {
    while (at < size && IsHtmlSpace(content[at])) ++at;
  };
  auto atChar = [&](char lower) { return at < size && AsciiLower(content[at]) == lower; };

  skipSpace();
  if (at == size || !(IsAsciiDigit(content[at]) || content[at] == '.')) return std::nullopt;
  while (at < size && (IsAsciiDigit(content[at]) || content[at] == '.')) ++at;

  if (at < size) {
    if (!(IsHtmlSpace(content[at]) || content[at] == ';' || content[at] == ',')) return std::nullopt;
    skipSpace();
    if (atChar(';') || atChar(',')) ++at;
    skipSpace();
  }
  if (at == size) return std::nullopt;

  // Without a complete "url =", the URL is the whole rest from here; a quote
  // only counts directly after the "=", or right here when there is no "u".
  size_t start = at;
  bool quotable = true;
  if (atChar('u')) {
    quotable = false;
    ++at;
    if (atChar('r')) {
      ++at;
      if (atChar('l')) {
        ++at;
        skipSpace();
        if (atChar('=')) {
          ++at;
          skipSpace();
          start = at;
          quotable = true;
        }
      }
    }
  }

  size_t end = size;
  if (quotable && (atChar('"') || atChar('\''))) {
    const char quote = content[at];
    start = at + 1;
    const size_t closing = content.find(quote, start);
    if (closing != std::string_view::npos) end = closing;
  }
  while (start < end && IsHtmlSpace(content[start])) ++start;
  while (end > start && IsHtmlSpace(content[end - 1])) --end;
  if (start == end) return std::nullopt;
  return RefreshUrl{start, end};
}

}  // namespace trawler
