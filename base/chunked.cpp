/*
 * Turns a chunked HTTP/1.1 body into its data, or just finds its end when no output is wanted.
 * Feed and Skip share the loop in Decode, which takes chunk data in bulk and every other byte
 * singly. EndLine moves to the next step at a line end outside the data, and Fail makes an error
 * final. Progress is kept in the members, so input may be cut anywhere, even between a CR and its
 * LF.
 */
#include "base/chunked.h"

#include <algorithm>

#include "base/text.h"

namespace trawler {

namespace {

constexpr size_t kMaxLineLength = 4 * 1024;
constexpr size_t kMaxTrailerLength = 16 * 1024;
// Sizes below 2^60: far beyond any real body, and no overflow.
constexpr int kMaxSignificantDigits = 15;

}  // namespace

size_t ChunkedDecoder::Fail(size_t consumed, const char* reason) {
  state_ = State::kError;
  error_ = reason;
  return consumed;
}

const char* ChunkedDecoder::EndLine() {
  switch (step_) {
    case Step::kSize:
      if (!sizeDigits_) return "bad chunk size";
      [[fallthrough]];
    case Step::kSizeBlank:
    // A zero size leads to the trailer, and the line length reset below lets an immediately
    // following empty line end the body.
    case Step::kExtension:
      // The size read into remaining_ is now the data to come.
      step_ = remaining_ == 0 ? Step::kTrailer : Step::kData;
      break;
    case Step::kData: break;  // data never ends a line
    case Step::kDataEnd:
      // remaining_ needs no reset here: the data just read counted it down to 0, so the next size
      // builds up from zero.
      step_ = Step::kSize;
      sizeDigits_ = false;
      significantDigits_ = 0;
      break;
    case Step::kTrailer:
      if (lineLength_ == 0) state_ = State::kDone;
      break;
  }
  lineLength_ = 0;
  return nullptr;
}

bool LastCodingIsChunked(std::string_view transferEncoding) {
  const size_t comma = transferEncoding.rfind(',');
  // Only the text after the last comma counts: "gzip, chunked" passes, "chunked, gzip" does not.
  if (comma != std::string_view::npos) transferEncoding.remove_prefix(comma + 1);
  return EqualsNoCase(TrimTrailingWhite(SkipWhite(transferEncoding)), "chunked");
}

size_t ChunkedDecoder::Feed(std::string_view input, std::string& out) { return Decode(input, &out); }

size_t ChunkedDecoder::Skip(std::string_view input) { return Decode(input, nullptr); }

size_t ChunkedDecoder::Decode(std::string_view input, std::string* out) {
  if (state_ != State::kMore) return 0;
  size_t at = 0;
  while (at < input.size()) {
    if (step_ == Step::kData) {
      const size_t take = size_t(std::min<uint64_t>(remaining_, input.size() - at));
      if (out) out->append(input.substr(at, take));
      at += take;
      remaining_ -= take;
      // Switching as soon as the data is complete, even at the end of the input, keeps kData from
      // being entered with nothing remaining.
      if (remaining_ == 0) step_ = Step::kDataEnd;
      continue;
    }

    const char c = input[at];
    if (carriageReturn_) {
      if (c != '\n') return Fail(at, step_ == Step::kDataEnd ? "no line end after chunk data" : "CR without LF");
    } else if (c == '\r') {
      // Refused at the CR itself, so that an empty size line consumes nothing, as with a bare LF.
      if (step_ == Step::kSize && !sizeDigits_) return Fail(at, "bad chunk size");
      carriageReturn_ = true;
      ++at;
      continue;
    }
    carriageReturn_ = false;
    if (c == '\n') {
      if (const char* refused = EndLine()) return Fail(at, refused);
      ++at;
      if (state_ == State::kDone) return at;
      continue;
    }

    // Any other byte belongs to the size line or to a trailer line.
    switch (step_) {
      case Step::kSize:
        if (const int digit = HexDigitValue(c); digit >= 0) {
          sizeDigits_ = true;
          // Leading zeros are not counted: "00f" has one significant digit, "f00" has three.
          if ((remaining_ != 0 || digit != 0) && ++significantDigits_ > kMaxSignificantDigits)
            return Fail(at, "chunk size too large");
          remaining_ = remaining_ * 16 + uint64_t(digit);
          break;
        }
        // The byte after the digits falls through and is judged as a blank or ";", so "5;x" needs
        // no blank, while in "5 5" the second 5 is refused.
        if (!sizeDigits_) return Fail(at, "bad chunk size");
        step_ = Step::kSizeBlank;
        [[fallthrough]];
      case Step::kSizeBlank:
        if (c == ';') {
          step_ = Step::kExtension;
        } else if (c != ' ' && c != '\t') {
          return Fail(at, "bad chunk size");
        }
        break;
      case Step::kExtension: break;
      case Step::kData: break;  // handled above
      case Step::kDataEnd: return Fail(at, "no line end after chunk data");
      case Step::kTrailer:
        // Tested before the shared check below, so that a long trailer line gets its own message.
        if (lineLength_ + 1 > kMaxLineLength) return Fail(at, "trailer line too long");
        if (++trailerLength_ > kMaxTrailerLength) return Fail(at, "trailer section too long");
        break;
    }
    if (++lineLength_ > kMaxLineLength) return Fail(at, "chunk size line too long");
    ++at;
  }
  return at;
}

}  // namespace trawler
