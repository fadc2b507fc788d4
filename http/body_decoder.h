// Decoding of compressed response bodies (Content-Encoding gzip, deflate, br),
// fed in pieces as they arrive and bounded in what they may produce.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace trawler {

enum class ContentCoding { kIdentity, kGzip, kDeflate, kBrotli, kUnknown };

// The coding a Content-Encoding value names: "gzip", "x-gzip", "deflate",
// "br" or "identity", in any case, with blanks around. An empty value names
// no coding (kIdentity); anything else, a list of several codings included,
// is kUnknown.
ContentCoding CodingOf(std::string_view contentEncoding);

// Decodes one body fed in pieces of any size and hands the decoded bytes to
// `sink` in pieces of at most 64 KiB (identity passes each piece through as
// fed). At most `limit` decoded bytes reach the sink in total (0: no limit);
// a body that decodes to more stops there with kTooLarge, so a decompression
// bomb costs at most the limit and one fixed output buffer.
//
// Feed returns kOk while the body may go on, kDone once the bytes so far end
// a complete stream (for gzip, another member may still follow). An error is
// final: every later Feed and Finish returns the same status.
//   kCorrupt  the bytes are not a valid stream of the coding, or carry bytes
//             after its end;
//   kTooLarge the decoded body passed `limit`;
//   kStopped  the sink returned false; nothing more is decoded.
// A body of no bytes at all decodes to nothing, whatever the coding; with
// kUnknown every call returns kCorrupt.
class BodyDecoder {
 public:
  enum class Status { kOk, kDone, kCorrupt, kTooLarge, kStopped };
  // The decompressor behind a coding; defined with the decoder.
  class Engine;

  BodyDecoder(ContentCoding coding, uint64_t limit, std::function<bool(std::string_view)> sink);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  Status Feed(std::string_view bytes);
  // The end of the body: kDone when the stream was complete, kCorrupt when
  // it was cut short.
  Status Finish();

  // Decoded bytes handed to the sink so far.
  uint64_t decoded() const { return decoded_; }
  // Why decoding failed or stopped ("invalid gzip data: ..."); empty otherwise.
  std::string_view error() const { return error_; }

 private:
  Status Deliver(std::string_view piece);
  Status Fail(Status status, std::string reason);

  uint64_t limit_;
  std::function<bool(std::string_view)> sink_;
  std::unique_ptr<Engine> engine_;
  Status status_ = Status::kOk;
  uint64_t decoded_ = 0;
  uint64_t fed_ = 0;
  std::string error_;
};

}  // namespace trawler
