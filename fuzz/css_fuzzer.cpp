// References in stylesheets. The input is the stylesheet.
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "html/css_refs.h"

namespace {

using trawler::CssReference;
using namespace std::string_view_literals;

// Replacements that need every kind of escape, and one that keeps a hex
// digit right after an escape.
constexpr std::string_view kHostile[] = {
    "a b\"c'd(e)f\\g\nh\0i"sv, " "sv, "\\"sv, "x\n1"sv, "\r\n\f\t\x01\x7F)"sv, "\xC3\xA9\xFF("sv, "'\""sv,
};

// What reading CssValue(url, ...) back gives: NUL cannot be escaped.
std::string ReadBack(std::string_view url) {
  std::string out;
  for (char c : url) {
    if (c == '\0')
      out += "%00";
    else
      out += c;
  }
  return out;
}

void CheckSpans(std::string_view css, const std::vector<CssReference>& refs) {
  size_t previousEnd = 0;
  for (const CssReference& ref : refs) {
    FUZZ_CHECK(previousEnd <= ref.start && ref.start <= ref.end && ref.end <= css.size());
    FUZZ_CHECK(!ref.url.empty());
    if (ref.quote != 0) {
      FUZZ_CHECK(ref.quote == '"' || ref.quote == '\'');
      FUZZ_CHECK(ref.start > 0 && css[ref.start - 1] == ref.quote);
      FUZZ_CHECK(ref.end == css.size() || css[ref.end] == ref.quote);
    } else {
      FUZZ_CHECK(ref.start < ref.end);
      FUZZ_CHECK(ref.end == css.size() || css[ref.end] == ')' || css[ref.end] == ' ' || css[ref.end] == '\t' ||
                 css[ref.end] == '\n' || css[ref.end] == '\r' || css[ref.end] == '\f');
    }
    previousEnd = ref.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string_view css = trawler::fuzz::AsText(data, size);
  const std::vector<CssReference> refs = trawler::FindCssReferences(css);
  CheckSpans(css, refs);

  FUZZ_CHECK(trawler::RewriteCss(css, [](const CssReference& ref) { return ref.url; }) == css);

  // Every third reference is kept; the others get a hostile replacement, one
  // of them a piece of the input itself.
  const std::string_view piece = css.substr(0, 16);
  std::vector<std::string> expected;
  const std::string rewritten = trawler::RewriteCss(css, [&](const CssReference& ref) -> std::optional<std::string> {
    const size_t index = expected.size();
    std::string_view replacement = kHostile[index % std::size(kHostile)];
    if (index % 3 == 2) {
      expected.push_back(ref.url);
      return std::nullopt;
    }
    if (index % 7 == 3) replacement = piece;
    expected.push_back(ReadBack(replacement));
    return std::string(replacement);
  });
  const std::vector<CssReference> again = trawler::FindCssReferences(rewritten);
  CheckSpans(rewritten, again);
  FUZZ_CHECK(again.size() == refs.size());
  for (size_t i = 0; i < again.size(); ++i) {
    FUZZ_CHECK(again[i].url == expected[i]);
    FUZZ_CHECK(again[i].quote == refs[i].quote && again[i].import == refs[i].import);
  }
  return 0;
}
