#include "http/answer_extent.h"

#include "base/chunked.h"
#include "http/answer_head.h"
#include "http/body_reader.h"
#include "http/headers.h"

namespace trawler {
namespace {

using State = AnswerExtent::State;

// A head larger than this is not worth reading ahead.
constexpr size_t kMaxMeasuredHeader = 64 * 1024;

// Where reading the head in `bytes` stopped: kComplete once `head` reached
// the state that was asked for. A line in pieces, or a head over the bound,
// is no answer this reader vouches for.
State ReadOn(AnswerHead& head, std::string_view bytes, AnswerHead::State wanted) {
  head.Feed(bytes.substr(head.consumed()));
  if (head.lineInPieces()) return State::kUnknown;
  if (head.state() == AnswerHead::State::kMore) return State::kIncomplete;
  return head.state() == wanted ? State::kComplete : State::kUnknown;
}

}  // namespace

AnswerExtent MeasureAnswer(std::string_view bytes, bool headRequest) {
  AnswerHead head({.skipInterim = true, .stopAfterStatus = true, .maxHeaderBytes = kMaxMeasuredHeader});
  const State statusRead = ReadOn(head, bytes, AnswerHead::State::kStatusRead);
  if (statusRead != State::kComplete) return {statusRead, 0};
  const AnswerStatus& status = head.status();
  if (!status.recognised || !status.majorIsOne) return {State::kUnknown, 0};
  head.ReadHeaders();
  const State headRead = ReadOn(head, bytes, AnswerHead::State::kComplete);
  if (headRead != State::kComplete) return {headRead, 0};

  if (!StaysOpen(head.statusLine(), head.headers())) return {State::kUnknown, 0};
  const BodyFraming framing = FramingOf(true, headRequest, status.status, head.headers());
  const size_t headEnd = head.consumed();
  const std::string_view rest = bytes.substr(headEnd);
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

}  // namespace trawler
