// How far an answer reaches in bytes that have arrived before its turn, so
// that an answer that is all there can be taken off its kept connection.
#pragma once

#include <cstddef>
#include <string_view>

namespace trawler {

struct AnswerExtent {
  enum class State {
    kIncomplete,  // more of it is still to come
    kComplete,    // all of it is in the bytes: `length` of them
    kUnknown,     // its end cannot be told before the stream ends (no length,
                  // HTTP/1.0, Connection: close), or the bytes are no answer
                  // this reader vouches for: it is read in its turn as usual
  };
  State state = State::kIncomplete;
  size_t length = 0;
};

// Reads `bytes` as the kept-alive exchange reads an answer: interim (1xx)
// answers, the status line and header block of the final one, then its body
// as framed (nothing for HEAD, 204 and 304, Content-Length, or chunks). An
// answer complete by this reading is read exactly so in its turn.
AnswerExtent MeasureAnswer(std::string_view bytes, bool headRequest);

}  // namespace trawler
