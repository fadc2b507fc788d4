// Chunked body decoding, fed whole, in two pieces and one byte at a time. The
// input is "<two bytes: where to split><body>".
#include <cstdint>
#include <string>
#include <string_view>

#include "base/chunked.h"
#include "fuzz/fuzz_check.h"

namespace {

using trawler::ChunkedDecoder;
using State = ChunkedDecoder::State;

struct Run {
  std::string out;
  State state = State::kMore;
  size_t consumed = 0;
};

// Feeds the first `firstPiece` bytes of `body`, then the rest in pieces of
// `pieceSize` bytes (0: all at once), checking each call.
Run Decode(std::string_view body, size_t firstPiece, size_t pieceSize) {
  ChunkedDecoder decoder;
  Run run;
  size_t at = 0;
  auto feed = [&](size_t size) {
    const std::string_view piece = body.substr(at, size);
    const State before = decoder.state();
    const size_t outBefore = run.out.size();
    const size_t used = decoder.Feed(piece, run.out);
    FUZZ_CHECK(used <= piece.size());
    if (before != State::kMore) FUZZ_CHECK(used == 0 && run.out.size() == outBefore);
    if (decoder.state() == State::kMore) FUZZ_CHECK(used == piece.size());
    run.consumed += used;
    at += piece.size();
  };
  feed(firstPiece);
  while (at < body.size()) feed(pieceSize == 0 ? body.size() : pieceSize);
  run.state = decoder.state();
  FUZZ_CHECK(decoder.error().empty() == (run.state != State::kError));
  FUZZ_CHECK(run.out.size() <= run.consumed);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const std::string_view body = trawler::fuzz::AsText(data + 2, size - 2);
  const size_t split = (size_t(data[0]) | size_t(data[1]) << 8) % (body.size() + 1);

  const Run whole = Decode(body, body.size(), 0);
  for (const Run& other : {Decode(body, split, 0), Decode(body, 1, 1)}) {
    FUZZ_CHECK(other.state == whole.state);
    FUZZ_CHECK(other.consumed == whole.consumed);
    FUZZ_CHECK(other.out == whole.out);
  }

  // After the end the decoder takes nothing more; the rest stays with the caller.
  if (whole.state == State::kDone) {
    ChunkedDecoder decoder;
    std::string out;
    FUZZ_CHECK(decoder.Feed(body, out) == whole.consumed);
    FUZZ_CHECK(decoder.Feed(body, out) == 0 && decoder.Feed("0\r\n\r\n", out) == 0);
    FUZZ_CHECK(out == whole.out);
  }
  return 0;
}
