// The body of one answer read off its connection: delimited by its framing
// (the end of the stream, Content-Length, or chunks), decoded when it came
// compressed, and handed on in blocks of one size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "http/body_decoder.h"
#include "http/headers.h"
#include "http/socket.h"

namespace trawler {

struct BodyFraming {
  enum class Kind {
    kNone,     // no body: HEAD, 204, 304, 1xx
    kToClose,  // up to the end of the stream
    kLength,   // exactly `length` bytes
    kChunked,  // Transfer-Encoding: chunked
  };
  Kind kind = Kind::kToClose;
  int64_t length = 0;
};

// How an answer's framing is told from its headers: `transferEncoding` and
// `contentLength` are the header values, nullptr when absent. In an HTTP/1.0
// exchange (not `http11`) every body runs to the end of the stream, as such
// a server ends it. A Content-Length that is not a plain
// decimal number frames nothing (the end of the stream does).
BodyFraming FramingOf(bool http11, bool headRequest, int status, const std::string* transferEncoding,
                      const std::string* contentLength);
// The same from the answer's header fields.
BodyFraming FramingOf(bool http11, bool headRequest, int status, const HeaderList& headers);

// What the decoding stage does with the framed bytes: none at all, or a
// coding (identity included) bounded in what it may produce (0: no bound).
struct BodyDecoding {
  bool active = false;
  ContentCoding coding = ContentCoding::kIdentity;
  uint64_t limit = 0;
};

enum class BodyEnd {
  kComplete,     // the body ended where its framing says
  kReadFailed,   // a time-out, an error, or a signal
  kCutShort,     // the stream ended inside a framed body
  kBadChunks,    // the chunked framing is broken
  kUndecodable,  // the coding's stream is corrupt or cut
  kTooLarge,     // it decodes to more than the limit
  kStopped,      // the block handler said stop
};

struct BodyOutcome {
  BodyEnd end = BodyEnd::kComplete;
  bool reusable = false;  // complete, delimited, and nothing unasked follows it
  std::string reason;     // for kBadChunks and kUndecodable
};

// Hands the body to `onBlock` in blocks of `blockSize`; only the last block of
// a complete body is shorter, and the bytes of a block cut by a failure are
// not handed on. `onBlock` returns false to stop.
BodyOutcome ReadBody(Connection& conn, BodyFraming framing, const BodyDecoding& decoding, size_t blockSize,
                     const std::function<bool(std::string_view)>& onBlock);

}  // namespace trawler
