#include "http/answer_extent.h"

#include <string>

#include "base/chunked.h"
#include "base/limits.h"
#include "http/body_reader.h"
#include "http/headers.h"

namespace trawler {
namespace {

using State = AnswerExtent::State;

// Takes the next line off `rest` without its CR LF or LF; false when no line
// end has arrived yet. `tooLong` when the line would come in pieces.
bool NextLine(std::string_view& rest, std::string_view& line, bool& tooLong) {
  const size_t lineFeed = rest.find('\n');
  if (lineFeed == std::string_view::npos) {
    tooLong = rest.size() >= kResponseLineSize - 1;
    return false;
  }
  line = rest.substr(0, lineFeed);
  rest.remove_prefix(lineFeed + 1);
  tooLong = line.size() >= kResponseLineSize - 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// The header block up to its end; kComplete with the headers read.
State ReadHeaderBlock(std::string_view& rest, HeaderList& headers) {
  std::string name, value;
  size_t total = 0;
  for (;;) {
    std::string_view line;
    bool tooLong = false;
    if (!NextLine(rest, line, tooLong)) return tooLong ? State::kUnknown : State::kIncomplete;
    total += line.size() + 1;
    if (tooLong || total > 64 * 1024) return State::kUnknown;
    switch (ParseHeaderLine(line, name, value)) {
      case HeaderLine::kEnd: headers.TrimValues(); return State::kComplete;
      case HeaderLine::kField: headers.Add(std::move(name), std::move(value)); break;
      case HeaderLine::kContinuation:
      case HeaderLine::kNoColon: break;
    }
  }
}

}  // namespace

AnswerExtent MeasureAnswer(std::string_view bytes, bool headRequest) {
  std::string_view rest = bytes;
  for (;;) {
    std::string_view line;
    bool tooLong = false;
    if (!NextLine(rest, line, tooLong)) return {tooLong ? State::kUnknown : State::kIncomplete, 0};
    const StatusLine status = ParseStatusLine(line);
    if (tooLong || !status.recognised || !status.majorIsOne) return {State::kUnknown, 0};
    HeaderList headers;
    const State block = ReadHeaderBlock(rest, headers);
    if (block != State::kComplete) return {block, 0};
    if (status.status >= 100 && status.status < 200) continue;

    if (!StaysOpen(line, headers)) return {State::kUnknown, 0};
    const HeaderField* encoding = headers.Find("Transfer-Encoding");
    const HeaderField* length = headers.Find("Content-Length");
    const BodyFraming framing = FramingOf(true, headRequest, status.status, encoding ? &encoding->value : nullptr,
                                          length ? &length->value : nullptr);
    const size_t headEnd = bytes.size() - rest.size();
    switch (framing.kind) {
      case BodyFraming::Kind::kNone: return {State::kComplete, headEnd};
      case BodyFraming::Kind::kLength:
        if (static_cast<uint64_t>(framing.length) > rest.size()) return {State::kIncomplete, 0};
        return {State::kComplete, headEnd + static_cast<size_t>(framing.length)};
      case BodyFraming::Kind::kChunked: {
        ChunkedDecoder chunks;
        const size_t used = chunks.Skip(rest);
        if (chunks.state() == ChunkedDecoder::State::kDone) return {State::kComplete, headEnd + used};
        return {chunks.state() == ChunkedDecoder::State::kError ? State::kUnknown : State::kIncomplete, 0};
      }
      case BodyFraming::Kind::kToClose: return {State::kUnknown, 0};
    }
    return {State::kUnknown, 0};
  }
}

}  // namespace trawler
