/*
 * Reads one answer's body off a connection and hands it on in equal blocks. FramingOf picks how
 * the body ends; ReadBody then loops over FramedSource::Next, which takes bytes from the
 * connection's buffer and passes them to a callback that feeds the decoder, if there is one, or
 * else the Blocker directly. A false from the block handler travels back along the same path and
 * ends the loop. Only after the framed end are the decoder finished and the last short block
 * flushed, in that order.
 */
#include "http/body_reader.h"

#include <algorithm>
#include <memory>

#include "base/chunked.h"

namespace trawler {
namespace {

// Gathers bytes into blocks of one size for the handler.
class Blocker {
 public:
  // `onBlock` is kept by reference and must outlive this object. `blockSize` must be above zero,
  // because Add moves on only by the room left in the block.
  Blocker(size_t blockSize, const std::function<bool(std::string_view)>& onBlock)
      : size_(blockSize), onBlock_(onBlock) {
    block_.reserve(blockSize);
  }

  // With blocks of 4 and 3 bytes already held, adding 6 bytes hands on one full block after taking
  // 1, another after 4 more, and keeps the last byte.
  bool Add(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t taken = std::min(bytes.size(), size_ - block_.size());
      block_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (block_.size() == size_ && !Hand()) return false;
    }
    return true;
  }
  bool Flush() { return block_.empty() || Hand(); }

 private:
  bool Hand() {
    const bool goOn = onBlock_(block_);
    block_.clear();
    return goOn;
  }

  size_t size_;
  const std::function<bool(std::string_view)>& onBlock_;
  std::string block_;
};

// Takes the framed bytes off the connection, never a byte past the body.
class FramedSource {
 public:
  FramedSource(Connection& conn, BodyFraming framing) : conn_(conn), framing_(framing), left_(framing.length) {}

  // Passes the next framed bytes to `take`: kComplete at the end of the
  // body, kStopped when `take` said stop; an empty call goes on.
  BodyEnd Next(const std::function<bool(std::string_view)>& take) {
    using Kind = BodyFraming::Kind;
    // The end is looked for before reading: once a delimited body is through, the peer may send
    // nothing more and a read would only wait.
    if (framing_.kind == Kind::kNone || (framing_.kind == Kind::kLength && left_ == 0) ||
        (framing_.kind == Kind::kChunked && chunks_.state() == ChunkedDecoder::State::kDone))
      return End();
    const int64_t buffered = conn_.FillBuffer();
    if (buffered < 0) return BodyEnd::kReadFailed;
    if (buffered == 0) {
      if (framing_.kind == Kind::kToClose) return End();
      return BodyEnd::kCutShort;
    }
    std::string_view bytes = conn_.Buffered();
    switch (framing_.kind) {
      case Kind::kLength: {
        // With 10 bytes left and 14 buffered, 10 are consumed and 4 stay in the buffer, which
        // later keeps ReadBody from calling the connection reusable.
        bytes = bytes.substr(0, static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(bytes.size()))));
        left_ -= static_cast<int64_t>(bytes.size());
        conn_.Consume(bytes.size());
        return take(bytes) ? BodyEnd::kComplete : BodyEnd::kStopped;
      }
      case Kind::kChunked: {
        data_.clear();
        conn_.Consume(chunks_.Feed(bytes, data_));
        if (chunks_.state() == ChunkedDecoder::State::kError) {
          reason_ = std::string(chunks_.error());
          return BodyEnd::kBadChunks;
        }
        return take(data_) ? BodyEnd::kComplete : BodyEnd::kStopped;
      }
      default: conn_.Consume(bytes.size()); return take(bytes) ? BodyEnd::kComplete : BodyEnd::kStopped;
    }
  }

  bool ended() const { return ended_; }
  bool delimited() const { return framing_.kind != BodyFraming::Kind::kToClose; }
  const std::string& reason() const { return reason_; }

 private:
  BodyEnd End() {
    ended_ = true;
    return BodyEnd::kComplete;
  }

  Connection& conn_;
  BodyFraming framing_;
  int64_t left_;
  ChunkedDecoder chunks_;
  std::string data_;
  bool ended_ = false;
  std::string reason_;
};

}  // namespace

BodyFraming FramingOf(bool http11, bool headRequest, int status, const std::string* transferEncoding,
                      const std::string* contentLength) {
  using Kind = BodyFraming::Kind;
  if (!http11) return {Kind::kToClose, 0};
  // Checked before the headers, since a HEAD or 304 answer may carry the Content-Length of a body
  // that is not sent.
  if (headRequest || status == 204 || status == 304 || (status >= 100 && status < 200)) return {Kind::kNone, 0};
  if (transferEncoding) return {LastCodingIsChunked(*transferEncoding) ? Kind::kChunked : Kind::kToClose, 0};
  if (contentLength) {
    const int64_t length = ParseContentLength(*contentLength).framing;
    if (length >= 0) return {Kind::kLength, length};
  }
  return {Kind::kToClose, 0};
}

BodyFraming FramingOf(bool http11, bool headRequest, int status, const HeaderList& headers) {
  const HeaderField* encoding = headers.Find("Transfer-Encoding");
  const HeaderField* length = headers.Find("Content-Length");
  return FramingOf(http11, headRequest, status, encoding ? &encoding->value : nullptr,
                   length ? &length->value : nullptr);
}

BodyOutcome ReadBody(Connection& conn, BodyFraming framing, const BodyDecoding& decoding, size_t blockSize,
                     const std::function<bool(std::string_view)>& onBlock) {
  BodyOutcome outcome;
  Blocker blocks(blockSize, onBlock);
  std::unique_ptr<BodyDecoder> decoder;
  if (decoding.active)
    decoder = std::make_unique<BodyDecoder>(decoding.coding, decoding.limit,
                                            [&blocks](std::string_view piece) { return blocks.Add(piece); });
  auto fail = [&](BodyEnd end, std::string reason) {
    outcome.end = end;
    outcome.reason = std::move(reason);
    return outcome;
  };
  auto decodeFailure = [&](BodyDecoder::Status status) {
    if (status == BodyDecoder::Status::kTooLarge) return fail(BodyEnd::kTooLarge, std::string(decoder->error()));
    if (status == BodyDecoder::Status::kStopped) return fail(BodyEnd::kStopped, "");
    return fail(BodyEnd::kUndecodable, std::string(decoder->error()));
  };

  FramedSource source(conn, framing);
  BodyDecoder::Status status = BodyDecoder::Status::kOk;
  auto take = [&](std::string_view bytes) {
    if (bytes.empty()) return true;
    if (!decoder) return blocks.Add(bytes);
    // The status outlives the call because Next reports just kStopped; decodeFailure then tells a
    // handler's stop from a decoding error.
    status = decoder->Feed(bytes);
    return status == BodyDecoder::Status::kOk || status == BodyDecoder::Status::kDone;
  };
  // Next returns kComplete after every good step, so only ended() tells that the body is through.
  while (!source.ended()) {
    const BodyEnd end = source.Next(take);
    if (end == BodyEnd::kStopped) return decoder ? decodeFailure(status) : fail(BodyEnd::kStopped, "");
    if (end != BodyEnd::kComplete) return fail(end, source.reason());
  }
  if (decoder) {
    // Runs before Flush, so that whatever it still adds lands ahead of the last short block, and a
    // failure here keeps that block from the handler.
    status = decoder->Finish();
    if (status != BodyDecoder::Status::kOk && status != BodyDecoder::Status::kDone) return decodeFailure(status);
  }
  if (!blocks.Flush()) return fail(BodyEnd::kStopped, "");
  outcome.reusable = source.delimited() && conn.Buffered().empty();
  return outcome;
}

}  // namespace trawler
