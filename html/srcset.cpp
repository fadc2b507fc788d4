#include "html/srcset.h"

#include "base/text.h"

namespace trawler {

std::vector<SrcsetCandidate> ParseSrcset(std::string_view value) {
  std::vector<SrcsetCandidate> candidates;
  const size_t size = value.size();
  size_t at = 0;
  while (true) {
    while (at < size && (IsHtmlSpace(value[at]) || value[at] == ',')) ++at;
    if (at == size) return candidates;

    const size_t start = at;
    while (at < size && !IsHtmlSpace(value[at])) ++at;
    size_t end = at;
    // The run began with a byte that is not a comma, so the URL keeps at
    // least that one.
    while (value[end - 1] == ',') --end;
    candidates.push_back({start, end});
    if (end < at) continue;  // trailing commas end the candidate without descriptors

    // Descriptors: up to a comma outside parentheses. Parentheses do not nest:
    // the first ")" closes them.
    bool inParens = false;
    while (at < size) {
      const char c = value[at++];
      if (inParens) {
        if (c == ')') inParens = false;
      } else if (c == '(') {
        inParens = true;
      } else if (c == ',') {
        break;
      }
    }
  }
}

}  // namespace trawler
