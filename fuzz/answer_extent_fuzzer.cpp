// Measuring an answer that arrived before its turn. The input is
// "<one byte: bit 0 = a HEAD request><bytes as they arrived>".
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "http/answer_extent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using trawler::AnswerExtent;
  using trawler::MeasureAnswer;
  using State = AnswerExtent::State;
  if (size < 1 || size > 65536) return 0;
  const bool head = (data[0] & 1) != 0;
  const std::string_view bytes = trawler::fuzz::AsText(data + 1, size - 1);

  const AnswerExtent whole = MeasureAnswer(bytes, head);
  if (whole.state != State::kComplete) {
    FUZZ_CHECK(whole.length == 0);
    return 0;
  }
  // The end does not move with what follows it, and nothing shorter is whole:
  // an answer taken off its connection is exactly the one its turn would read.
  FUZZ_CHECK(whole.length > 0 && whole.length <= bytes.size());
  const AnswerExtent exact = MeasureAnswer(bytes.substr(0, whole.length), head);
  FUZZ_CHECK(exact.state == State::kComplete && exact.length == whole.length);
  for (size_t cut : {whole.length - 1, whole.length / 2, size_t{0}})
    FUZZ_CHECK(MeasureAnswer(bytes.substr(0, cut), head).state == State::kIncomplete);
  return 0;
}
