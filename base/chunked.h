// Decoding of an HTTP/1.1 chunked body (Transfer-Encoding: chunked), fed in
// pieces as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trawler {

// Whether the last coding a Transfer-Encoding value names is "chunked"
// (blanks around it and case aside).
bool LastCodingIsChunked(std::string_view transferEncoding);

// An HTTP/1.1 chunked body decoded as it arrives, in pieces of any size.
//
// A chunk's size is one or more hex digits (leading zeros allowed, at most 15
// significant ones), optionally followed by blanks and by extensions after a
// ";", which are ignored. Lines end at CRLF or at a bare LF; a CR not followed
// by LF is refused, and so is anything but a line end after a chunk's data.
// The last chunk (size 0) is followed by trailer fields, ignored, up to an
// empty line. Nothing is buffered: a size line or a trailer line over 4 KiB,
// or trailer fields over 16 KiB in all (line ends not counted), are refused.
class ChunkedDecoder {
 public:
  enum class State { kMore, kDone, kError };

  // Decodes from `input`, appending the body's data bytes to `out`. Returns how many bytes of
  // `input` were consumed: all of them while the body goes on; at the end of the body (the
  // last chunk and the trailer section's empty line) it stops there, so that bytes after the
  // body stay with the caller. On an error it stops before the offending byte. After kDone or
  // kError it consumes nothing.
  size_t Feed(std::string_view input, std::string& out);
  // As Feed, keeping none of the data: where the body ends, and whether it is whole.
  size_t Skip(std::string_view input);

  State state() const { return state_; }
  // Why the body was refused (short English text, e.g. "bad chunk size"), when kError;
  // empty otherwise.
  std::string_view error() const { return error_; }

 private:
  // Where in the body the next byte falls.
  enum class Step {
    kSize,       // the size's hex digits
    kSizeBlank,  // blanks after the digits
    kExtension,  // after ";", up to the line end
    kData,       // `remaining_` data bytes of the current chunk
    kDataEnd,    // the line end after a chunk's data
    kTrailer,    // a trailer line, or the empty line that ends the body
  };

  size_t Decode(std::string_view input, std::string* out);  // `out` null: the data is dropped
  size_t Fail(size_t consumed, const char* reason);
  // The current line ended (its LF read); nullptr, or why it is refused.
  const char* EndLine();

  State state_ = State::kMore;
  Step step_ = Step::kSize;
  bool carriageReturn_ = false;  // the last byte was a CR; the next must be LF
  bool sizeDigits_ = false;      // the size line has a digit yet
  int significantDigits_ = 0;    // digits of the size after its leading zeros
  uint64_t remaining_ = 0;       // the size being read, then the data still to come
  size_t lineLength_ = 0;        // bytes of the current size or trailer line, line end excluded
  size_t trailerLength_ = 0;     // bytes of trailer lines so far, line ends excluded
  const char* error_ = "";
};

}  // namespace trawler
