// srcset values. The input is "<flags byte><value>"; the low 7 bits of the
// flags pick the URL that every candidate is rewritten to, the high bit also
// parses the value repeated to 64 KiB (kept to half the runs: it is slow).
//
// Properties: the spans are non-empty, in order, apart and within the value;
// a span holds no white space and neither starts nor ends with a comma.
// Rewriting every URL in place gives the same candidates, now spanning the new
// URLs, with the text between them unchanged. The repeated value parses in
// linear time.
#include <chrono>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "html/srcset.h"

namespace {

using trawler::SrcsetCandidate;

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

void CheckSpans(std::string_view value, const std::vector<SrcsetCandidate>& candidates) {
  size_t done = 0;
  for (const SrcsetCandidate& candidate : candidates) {
    FUZZ_CHECK(done <= candidate.start && candidate.start < candidate.end && candidate.end <= value.size());
    const std::string_view url = value.substr(candidate.start, candidate.end - candidate.start);
    for (char c : url) FUZZ_CHECK(!IsSpace(c));
    FUZZ_CHECK(url.front() != ',' && url.back() != ',');
    done = candidate.end;
  }
}

// Replacements a candidate's URL could have been: no white space, no comma at
// either end, but commas and parentheses inside.
constexpr std::string_view kReplacements[] = {"x", "http://h/a,b.png", "f(1,2)", "data:image/png;base64,AA==", ")"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string_view replacement = kReplacements[(data[0] & 0x7F) % std::size(kReplacements)];
  const std::string_view value = trawler::fuzz::AsText(data + 1, size - 1);

  const std::vector<SrcsetCandidate> candidates = trawler::ParseSrcset(value);
  CheckSpans(value, candidates);

  std::string rewritten;
  std::vector<SrcsetCandidate> expected;
  size_t done = 0;
  for (const SrcsetCandidate& candidate : candidates) {
    rewritten.append(value.substr(done, candidate.start - done));
    expected.push_back({rewritten.size(), rewritten.size() + replacement.size()});
    rewritten.append(replacement);
    done = candidate.end;
  }
  rewritten.append(value.substr(done));
  const std::vector<SrcsetCandidate> again = trawler::ParseSrcset(rewritten);
  FUZZ_CHECK(again.size() == expected.size());
  for (size_t i = 0; i < again.size(); ++i)
    FUZZ_CHECK(again[i].start == expected[i].start && again[i].end == expected[i].end);

  if ((data[0] & 0x80) && !value.empty()) {
    std::string big;
    while (big.size() < 65536) big.append(value);
    // A linear scan takes well under a millisecond even with sanitizers; a
    // rescan per candidate or per byte takes seconds on this size.
    const auto began = std::chrono::steady_clock::now();
    const std::vector<SrcsetCandidate> bigCandidates = trawler::ParseSrcset(big);
    FUZZ_CHECK(std::chrono::steady_clock::now() - began < std::chrono::seconds(2));
    CheckSpans(big, bigCandidates);
  }
  return 0;
}
