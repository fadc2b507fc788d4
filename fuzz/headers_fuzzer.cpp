// The status line and the header parser. The input is a response head: the
// status line, then header lines ending with LF (a CR before it is dropped).
// Each line is also split at its first "|" into a text and a MatchTemplate
// pattern.
#include <string>

#include "fuzz/fuzz_check.h"
#include "http/dates.h"
#include "http/headers.h"

namespace {

std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string_view input = trawler::fuzz::AsText(data, size);
  const auto lines = trawler::fuzz::SplitInput(input, '\n', 256);

  const std::string_view first = WithoutCr(lines[0]);
  const trawler::StatusLine status = trawler::ParseStatusLine(first);
  if (status.recognised) {
    FUZZ_CHECK(status.status >= 0 && status.status <= 999);
    FUZZ_CHECK(status.rest.data() == first.data() + 9);
  } else {
    FUZZ_CHECK(status.status == 0 && status.rest.empty());
  }

  trawler::HeaderList headers;
  std::string name, value;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = WithoutCr(lines[i]);
    const trawler::HeaderLine kind = trawler::ParseHeaderLine(line, name, value);
    if (kind == trawler::HeaderLine::kEnd) break;
    if (kind != trawler::HeaderLine::kField) continue;
    FUZZ_CHECK(name.size() < line.size() && line[name.size()] == ':');
    FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.front() != '\t'));
    headers.Add(name, value);
  }
  headers.TrimValues();
  if (const trawler::HeaderField* challenge = headers.Find("WWW-Authenticate")) {
    const auto realm = trawler::BasicRealm(challenge->value);
    if (realm) FUZZ_CHECK(realm->size() <= 79 && realm->find('"') == std::string::npos);
  }
  if (const trawler::HeaderField* date = headers.Find("last-modified")) {
    std::string text = date->value;
    trawler::NormalizeDate(text);
  }
  for (const std::string_view line : lines) {
    const auto halves = trawler::fuzz::SplitInput(line, '|', 2);
    if (halves.size() == 2) trawler::MatchTemplate(halves[0], halves[1]);
  }
  return 0;
}
