// The date forms: RFC 1123 text to seconds and back, and the older server
// forms (RFC 850, Roman month, asctime) rewritten as RFC 1123 text.
//
// Properties: a date that reads as seconds is written back as text that reads
// as the same seconds; NormalizeDate keeps at most kMaxDateText characters and
// leaves its own output unchanged; any positive seconds survive the round trip.
#include <cstring>
#include <string>

#include "base/dates.h"
#include "fuzz/fuzz_check.h"
#include "http/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view input = trawler::fuzz::AsText(data, size);

  const int32_t seconds = trawler::DateToSeconds(input);
  FUZZ_CHECK(seconds >= 0);
  if (seconds > 0) FUZZ_CHECK(trawler::DateToSeconds(trawler::SecondsToDate(seconds)) == seconds);

  std::string normalized(input);
  trawler::NormalizeDate(normalized);
  FUZZ_CHECK(normalized.size() <= trawler::kMaxDateText);
  std::string again = normalized;
  trawler::NormalizeDate(again);
  FUZZ_CHECK(again == normalized);
  const int32_t normalizedSeconds = trawler::DateToSeconds(normalized);
  if (normalizedSeconds > 0)
    FUZZ_CHECK(trawler::DateToSeconds(trawler::SecondsToDate(normalizedSeconds)) == normalizedSeconds);

  if (size >= 4) {
    int32_t raw;
    std::memcpy(&raw, data, sizeof raw);
    const std::string text = trawler::SecondsToDate(raw);
    if (raw > 0) FUZZ_CHECK(trawler::DateToSeconds(text) == raw);
  }
  return 0;
}
