// Reading an answer's head from bytes fed as they arrive. The input is
// "<flags byte><piece byte><bytes>": flags bit 0 skips interim answers, bits
// 1-2 end the stream after the bytes (1: End, 2: Fail, else it stays open),
// bit 3 a HEAD request, bits 4-5 the header block bound (the default, 64 KiB,
// 16 or 200 bytes); the piece byte seeds the sizes of the pieces fed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "http/answer_extent.h"
#include "http/answer_head.h"
#include "http/body_reader.h"

namespace {

using trawler::AnswerHead;
using State = AnswerHead::State;

enum class Ending { kNone, kEnd, kFail };

struct Run {
  State state = State::kMore;
  size_t consumed = 0;
  bool inPieces = false;
  std::string statusLine;
  trawler::AnswerStatus status;
  std::vector<std::pair<std::string, std::string>> fields;
  trawler::HeaderList headers;
};

bool Same(const Run& a, const Run& b) {
  return a.state == b.state && a.consumed == b.consumed && a.inPieces == b.inPieces && a.statusLine == b.statusLine &&
         a.status.recognised == b.status.recognised && a.status.majorIsOne == b.status.majorIsOne &&
         a.status.status == b.status.status && a.status.rest == b.status.rest && a.fields == b.fields;
}

constexpr size_t kWhole = SIZE_MAX;

// Feeds `bytes` in pieces of `piece` bytes (0: of sizes drawn from `seed`),
// going on past the status line when stopped there, checking each call.
Run Read(std::string_view bytes, AnswerHead::Options options, Ending ending, size_t piece, uint32_t seed = 0) {
  AnswerHead head(options);
  size_t taken = 0, offered = 0;
  bool over = false;
  for (;;) {
    if (head.state() == State::kStatusRead) head.ReadHeaders();
    if (head.state() != State::kMore) break;
    if (taken == offered) {
      if (offered == bytes.size()) {
        if (ending == Ending::kNone || over) break;
        ending == Ending::kEnd ? head.End() : head.Fail();
        over = true;
        continue;
      }
      seed = seed * 1103515245u + 12345u;
      offered += std::min(bytes.size() - offered, piece != 0 ? piece : 1 + (seed >> 16) % 97);
    }
    const std::string_view offer = bytes.substr(taken, offered - taken);
    const size_t used = head.Feed(offer);
    FUZZ_CHECK(used <= offer.size());
    // Wanting more, it takes every byte offered.
    if (head.state() == State::kMore) FUZZ_CHECK(used == offer.size());
    taken += used;
  }
  FUZZ_CHECK(taken == head.consumed() && taken <= bytes.size());
  if (head.state() == State::kMore) FUZZ_CHECK(ending == Ending::kNone && taken == bytes.size());
  if (head.finished()) FUZZ_CHECK(head.Feed(bytes.substr(taken)) == 0);
  Run run{head.state(), head.consumed(), head.lineInPieces(), head.statusLine(), head.status(), {}, {}};
  for (const trawler::HeaderField& field : head.headers()) run.fields.emplace_back(field.name, field.value);
  run.headers = head.TakeHeaders();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const uint8_t flags = data[0];
  const uint32_t seed = data[1];
  const std::string_view bytes = trawler::fuzz::AsText(data + 2, size - 2);
  const unsigned endBits = (flags >> 1) & 3;
  const Ending ending = endBits == 1 ? Ending::kEnd : endBits == 2 ? Ending::kFail : Ending::kNone;
  const bool headRequest = (flags & 8) != 0;
  constexpr size_t kBounds[] = {trawler::kMaxHeaderBytes, 64 * 1024, 16, 200};
  AnswerHead::Options options{(flags & 1) != 0, false, kBounds[(flags >> 4) & 3]};

  // Any split of the bytes, and stopping after the status line, read the same head.
  const Run whole = Read(bytes, options, ending, kWhole);
  FUZZ_CHECK(Same(Read(bytes, options, ending, 0, seed), whole));
  FUZZ_CHECK(Same(Read(bytes, options, ending, 1), whole));
  AnswerHead::Options stopping = options;
  stopping.stopAfterStatus = true;
  FUZZ_CHECK(Same(Read(bytes, stopping, ending, 0, seed), whole));

  // The head ends where it ends whatever follows: its bytes alone, then the
  // end of the stream, read the same.
  if (whole.state == State::kComplete) {
    const Run alone = Read(bytes.substr(0, whole.consumed), options, Ending::kEnd, kWhole);
    FUZZ_CHECK(alone.state == State::kComplete && alone.consumed == whole.consumed && alone.fields == whole.fields);
  }

  // MeasureAnswer reads heads this way, interim answers skipped.
  const trawler::AnswerExtent extent = trawler::MeasureAnswer(bytes, headRequest);
  const Run measured = Read(bytes, {true, false, 64 * 1024}, Ending::kNone, kWhole);
  if (measured.state == State::kMore) FUZZ_CHECK(extent.state != trawler::AnswerExtent::State::kComplete);
  if (extent.state == trawler::AnswerExtent::State::kComplete) {
    FUZZ_CHECK(measured.state == State::kComplete && !measured.inPieces);
    FUZZ_CHECK(measured.status.recognised && measured.status.majorIsOne && measured.consumed <= extent.length);
    const trawler::BodyFraming framing =
        trawler::FramingOf(true, headRequest, measured.status.status, measured.headers);
    if (framing.kind == trawler::BodyFraming::Kind::kNone) FUZZ_CHECK(extent.length == measured.consumed);
    if (framing.kind == trawler::BodyFraming::Kind::kLength)
      FUZZ_CHECK(extent.length == measured.consumed + static_cast<size_t>(framing.length));
  }
  return 0;
}
