// Refresh content values. The input is "<flags byte><content>"; the low 7 bits
// of the flags pick the URL that the found one is rewritten to, the high bit
// also parses the content repeated to 64 KiB (kept to half the runs: it is
// slow).
//
// Properties: a span is non-empty, within the content and has no white space
// at either end. Rewriting the URL in place finds the new URL, at the same
// start. The repeated content parses in linear time.
#include <chrono>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "html/refresh.h"

namespace {

using trawler::RefreshUrl;

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

void CheckSpan(std::string_view content, const std::optional<RefreshUrl>& url) {
  if (!url) return;
  FUZZ_CHECK(url->start < url->end && url->end <= content.size());
  FUZZ_CHECK(!IsSpace(content[url->start]) && !IsSpace(content[url->end - 1]));
}

// Replacements a found URL could have been: no quote, no white space at either
// end, and not starting with "u" (that would read as "url=").
constexpr std::string_view kReplacements[] = {"r.html", "http://h/a b?c=1;d,e", "/", ".5; x", "=x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string_view replacement = kReplacements[(data[0] & 0x7F) % std::size(kReplacements)];
  const std::string_view content = trawler::fuzz::AsText(data + 1, size - 1);

  const std::optional<RefreshUrl> url = trawler::ParseRefresh(content);
  CheckSpan(content, url);

  if (url) {
    std::string rewritten(content.substr(0, url->start));
    rewritten.append(replacement).append(content.substr(url->end));
    const std::optional<RefreshUrl> again = trawler::ParseRefresh(rewritten);
    FUZZ_CHECK(again && again->start == url->start && again->end == url->start + replacement.size());
  }

  if ((data[0] & 0x80) && !content.empty()) {
    std::string big;
    while (big.size() < 65536) big.append(content);
    // A linear scan takes well under a millisecond even with sanitizers.
    const auto began = std::chrono::steady_clock::now();
    const std::optional<RefreshUrl> bigUrl = trawler::ParseRefresh(big);
    FUZZ_CHECK(std::chrono::steady_clock::now() - began < std::chrono::seconds(2));
    CheckSpan(big, bigUrl);
  }
  return 0;
}
