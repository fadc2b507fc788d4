#include "storage/http_payload.h"

#include "base/chunked.h"
#include "base/text.h"

namespace trawler {
namespace {

// The next line of `text` from `at` without its line end; `at` moves past
// the line end. False when no line end is left.
bool NextLine(std::string_view text, size_t& at, std::string_view& line) {
  const size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return false;
  line = text.substr(at, end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  at = end + 1;
  return true;
}

// Whether the last coding that Transfer-Encoding names is "chunked".
bool EndsChunked(std::string_view head) {
  constexpr std::string_view kName = "Transfer-Encoding:";
  bool chunked = false;
  size_t at = 0;
  std::string_view line;
  NextLine(head, at, line);  // the status line
  while (NextLine(head, at, line) && !line.empty()) {
    if (!StartsWithNoCase(line, kName)) continue;
    std::string_view codings = TrimTrailingWhite(line.substr(kName.size()));
    const size_t comma = codings.rfind(',');
    if (comma != std::string_view::npos) codings.remove_prefix(comma + 1);
    codings = SkipWhite(codings);
    chunked = EqualsNoCase(codings, "chunked");
  }
  return chunked;
}

// The data of a chunked body; false when it is not one. Extensions and
// trailer fields are dropped; a body cut short gives the data that arrived.
bool Dechunk(std::string_view body, std::string& data) {
  ChunkedDecoder decoder;
  decoder.Feed(body, data);
  return decoder.state() != ChunkedDecoder::State::kError;
}

}  // namespace

std::string HttpPayload(std::string_view head, std::string_view body) {
  std::string payload;
  if (EndsChunked(head) && Dechunk(body, payload)) return payload;
  return std::string(body);
}

}  // namespace trawler
