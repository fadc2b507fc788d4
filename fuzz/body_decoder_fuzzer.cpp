// Body decoding for every coding, fed whole and in small pieces. The input is
// "<coding/piece byte><limit/stop byte><body>".
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "http/body_decoder.h"

namespace {

using trawler::BodyDecoder;
using Status = BodyDecoder::Status;

constexpr trawler::ContentCoding kCodings[] = {trawler::ContentCoding::kGzip, trawler::ContentCoding::kDeflate,
                                               trawler::ContentCoding::kBrotli, trawler::ContentCoding::kIdentity};
constexpr uint64_t kLimits[] = {0, 1, 2, 100, 65535, 65536, 65537, 1 << 20};
// Without a limit a few KiB of br data can decode to gigabytes; the sink
// stops there instead.
constexpr uint64_t kSinkCap = 32 << 20;

bool IsFinal(Status status) {
  return status == Status::kCorrupt || status == Status::kTooLarge || status == Status::kStopped;
}

struct Run {
  Status finish = Status::kOk;
  uint64_t total = 0;
  uint64_t hash = 14695981039346656037u;  // FNV-1a of the output
};

Run Decode(trawler::ContentCoding coding, std::string_view body, size_t pieceSize, uint64_t limit, unsigned stopAfter) {
  Run run;
  unsigned calls = 0;
  bool refused = false;
  BodyDecoder decoder(coding, limit, [&](std::string_view piece) {
    FUZZ_CHECK(!refused);
    FUZZ_CHECK(!piece.empty());
    FUZZ_CHECK(coding == trawler::ContentCoding::kIdentity || piece.size() <= 64 * 1024);
    run.total += piece.size();
    FUZZ_CHECK(limit == 0 || run.total <= limit);
    for (char c : piece) run.hash = (run.hash ^ uint8_t(c)) * 1099511628211u;
    ++calls;
    refused = calls == stopAfter || run.total >= kSinkCap;
    return !refused;
  });
  if (pieceSize == 0) pieceSize = body.size() + 1;
  Status last = Status::kOk;
  for (size_t at = 0; at < body.size(); at += pieceSize) {
    const Status status = decoder.Feed(body.substr(at, pieceSize));
    if (IsFinal(last)) FUZZ_CHECK(status == last);  // errors are final
    last = status;
  }
  run.finish = decoder.Finish();
  FUZZ_CHECK(run.finish != Status::kOk);
  if (IsFinal(last)) FUZZ_CHECK(run.finish == last);
  FUZZ_CHECK(decoder.Finish() == run.finish);
  FUZZ_CHECK(decoder.decoded() == run.total);
  FUZZ_CHECK((run.finish == Status::kStopped) == refused);
  if (run.finish == Status::kTooLarge) FUZZ_CHECK(run.total == limit);
  FUZZ_CHECK(decoder.error().empty() == (run.finish == Status::kDone));
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const trawler::ContentCoding coding = kCodings[data[0] & 3];
  const size_t pieceSize = data[0] >> 2 ? data[0] >> 2 : 1;
  const uint64_t limit = kLimits[data[1] & 7];
  const unsigned stopAfter = data[1] >> 3;  // 0: never
  const std::string_view body = trawler::fuzz::AsText(data + 2, size - 2);

  const Run whole = Decode(coding, body, 0, limit, stopAfter);
  const Run pieces = Decode(coding, body, pieceSize, limit, stopAfter);
  // How the body is cut into pieces changes nothing about a complete decoding.
  if (stopAfter == 0) FUZZ_CHECK((whole.finish == Status::kDone) == (pieces.finish == Status::kDone));
  if (whole.finish == Status::kDone && pieces.finish == Status::kDone)
    FUZZ_CHECK(whole.total == pieces.total && whole.hash == pieces.hash);
  return 0;
}
