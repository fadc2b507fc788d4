#include "archive/http_payload.h"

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

// Whether the final answer of `head` (interim answers may come first) is
// chunked: its first Transfer-Encoding field, as the fetch reads it.
bool FinalAnswerIsChunked(std::string_view head) {
  constexpr std::string_view kName = "Transfer-Encoding:";
  bool atStatusLine = true, seen = false, chunked = false;
  size_t at = 0;
  std::string_view line;
  while (NextLine(head, at, line)) {
    if (atStatusLine) {
      atStatusLine = false;
      seen = chunked = false;
    } else if (line.empty()) {
      atStatusLine = true;
    } else if (!seen && StartsWithNoCase(line, kName)) {
      seen = true;
      chunked = LastCodingIsChunked(line.substr(kName.size()));
    }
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
  if (FinalAnswerIsChunked(head) && Dechunk(body, payload)) return payload;
  return std::string(body);
}

}  // namespace trawler
