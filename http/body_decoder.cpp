#include "http/body_decoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/text.h"

namespace trawler {

namespace {

constexpr size_t kOutputBufferSize = 64 * 1024;

}  // namespace

ContentCoding CodingOf(std::string_view contentEncoding) {
  std::string_view value = TrimTrailingWhite(SkipWhite(contentEncoding));
  if (value.empty() || EqualsNoCase(value, "identity")) return ContentCoding::kIdentity;
  if (EqualsNoCase(value, "gzip") || EqualsNoCase(value, "x-gzip")) return ContentCoding::kGzip;
  if (EqualsNoCase(value, "deflate")) return ContentCoding::kDeflate;
  if (EqualsNoCase(value, "br")) return ContentCoding::kBrotli;
  return ContentCoding::kUnknown;
}

// The decompressor of one coding. It writes into one fixed buffer and hands
// each filled part to the decoder, which applies the limit and the sink.
class BodyDecoder::Engine {
 public:
  using Status = BodyDecoder::Status;

  explicit Engine(BodyDecoder& owner) : owner_(owner), buffer_(new uint8_t[kOutputBufferSize]) {}
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Consumes all of `data` unless decoding fails or stops.
  virtual Status Decode(const uint8_t* data, size_t size) = 0;
  // kDone when the bytes fed end a complete stream, else kCorrupt.
  virtual Status End() = 0;

 protected:
  uint8_t* buffer() { return buffer_.get(); }

  // How much the next decoding step may write: one byte past the limit is
  // enough to know that the body is too large, more would be wasted work.
  size_t Room() const {
    if (owner_.limit_ == 0) return kOutputBufferSize;
    const uint64_t left = owner_.limit_ - owner_.decoded_;
    return left >= kOutputBufferSize ? kOutputBufferSize : size_t(left) + 1;
  }

  Status Emit(size_t produced) {
    if (produced == 0) return Status::kOk;
    return owner_.Deliver(std::string_view(reinterpret_cast<const char*>(buffer_.get()), produced));
  }

  Status Fail(std::string reason) { return owner_.Fail(Status::kCorrupt, std::move(reason)); }

 private:
  BodyDecoder& owner_;
  std::unique_ptr<uint8_t[]> buffer_;
};

namespace {

// A zlib-wrapped stream starts with a method/window byte and a flag byte
// whose 16-bit value is a multiple of 31; raw deflate data almost never does.
bool LooksLikeZlibHeader(uint8_t first, uint8_t second) {
  return (first & 0x0f) == Z_DEFLATED && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

}  // namespace

// gzip (any number of members in a row) and deflate, zlib-wrapped or raw.
class ZlibEngine final : public BodyDecoder::Engine {
 public:
  ZlibEngine(BodyDecoder& owner, bool gzip) : Engine(owner), gzip_(gzip) {
    if (gzip_) Start(15 + 16);
  }
  ~ZlibEngine() override {
    if (started_) inflateEnd(&stream_);
  }

  Status Decode(const uint8_t* data, size_t size) override {
    if (!gzip_ && !started_) {
      // Whether the deflate data has its zlib wrapper shows in its first two bytes.
      while (headerSize_ < 2 && size > 0) {
        header_[headerSize_++] = *data++;
        --size;
      }
      if (headerSize_ < 2) return Status::kOk;
      if (!Start(LooksLikeZlibHeader(header_[0], header_[1]) ? 15 : -15)) return Fail("out of memory");
      Status status = Inflate(header_, 2);
      if (size == 0 || (status != Status::kOk && status != Status::kDone)) return status;
    }
    if (!started_) return Fail("out of memory");
    // zlib counts input in 32 bits.
    constexpr size_t kMaxStep = size_t(1) << 30;
    Status status = Status::kOk;
    do {
      const size_t step = std::min(size, kMaxStep);
      status = Inflate(data, step);
      data += step;
      size -= step;
    } while (size > 0 && (status == Status::kOk || status == Status::kDone));
    return status;
  }

  Status End() override {
    if (started_ && ended_) return Status::kDone;
    return Fail(gzip_ ? "truncated gzip stream" : "truncated deflate stream");
  }

 private:
  bool Start(int windowBits) {
    stream_ = z_stream{};
    started_ = inflateInit2(&stream_, windowBits) == Z_OK;
    return started_;
  }

  Status Inflate(const uint8_t* data, size_t size) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = uInt(size);
    for (;;) {
      if (ended_) {
        if (stream_.avail_in == 0) return Status::kDone;
        // Only another gzip member may follow the end.
        if (!gzip_ || *stream_.next_in != 0x1f)
          return Fail(gzip_ ? "data after the end of the gzip stream" : "data after the end of the deflate stream");
        inflateReset(&stream_);
        ended_ = false;
      }
      const size_t room = Room();
      stream_.next_out = buffer();
      stream_.avail_out = uInt(room);
      const int result = inflate(&stream_, Z_NO_FLUSH);
      const Status emitted = Emit(room - stream_.avail_out);
      if (emitted != Status::kOk) return emitted;
      switch (result) {
        case Z_STREAM_END: ended_ = true; break;
        case Z_OK:
          if (stream_.avail_in == 0 && stream_.avail_out != 0) return Status::kOk;
          break;
        case Z_BUF_ERROR:  // no progress without more input
          return Status::kOk;
        case Z_NEED_DICT: return Fail("deflate data needs a preset dictionary");
        case Z_MEM_ERROR: return Fail("out of memory");
        default:
          return Fail(std::string(gzip_ ? "invalid gzip data (" : "invalid deflate data (") +
                      (stream_.msg ? stream_.msg : "unknown error") + ")");
      }
    }
  }

  const bool gzip_;
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  uint8_t header_[2] = {};
  size_t headerSize_ = 0;
};

class BrotliEngine final : public BodyDecoder::Engine {
 public:
  explicit BrotliEngine(BodyDecoder& owner)
      : Engine(owner), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliEngine() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }

  Status Decode(const uint8_t* data, size_t size) override {
    if (!state_) return Fail("out of memory");
    if (ended_) return Fail("data after the end of the br stream");
    size_t available = size;
    for (;;) {
      const size_t room = Room();
      uint8_t* out = buffer();
      size_t outAvailable = room;
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(state_, &available, &data, &outAvailable, &out, nullptr);
      const Status emitted = Emit(room - outAvailable);
      if (emitted != Status::kOk) return emitted;
      switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
          ended_ = true;
          return available == 0 ? Status::kDone : Fail("data after the end of the br stream");
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return Status::kOk;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
        default: return Fail(ErrorText());
      }
    }
  }

  Status End() override { return ended_ ? Status::kDone : Fail("truncated br stream"); }

 private:
  // The library names its errors like "_ERROR_FORMAT_PADDING_1"; shown as
  // "invalid br data (format padding 1)".
  std::string ErrorText() const {
    std::string name = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_));
    const std::string_view prefix = "_ERROR_";
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    for (char& c : name) c = c == '_' ? ' ' : AsciiLower(c);
    return "invalid br data (" + name + ")";
  }

  BrotliDecoderState* state_;
  bool ended_ = false;
};

BodyDecoder::BodyDecoder(ContentCoding coding, uint64_t limit, std::function<bool(std::string_view)> sink)
    : limit_(limit), sink_(std::move(sink)) {
  switch (coding) {
    case ContentCoding::kIdentity: break;
    case ContentCoding::kGzip:
    case ContentCoding::kDeflate: engine_ = std::make_unique<ZlibEngine>(*this, coding == ContentCoding::kGzip); break;
    case ContentCoding::kBrotli: engine_ = std::make_unique<BrotliEngine>(*this); break;
    case ContentCoding::kUnknown: Fail(Status::kCorrupt, "unknown content coding"); break;
  }
}

BodyDecoder::~BodyDecoder() = default;

namespace {

bool IsFinal(BodyDecoder::Status status) {
  return status == BodyDecoder::Status::kCorrupt || status == BodyDecoder::Status::kTooLarge ||
         status == BodyDecoder::Status::kStopped;
}

}  // namespace

BodyDecoder::Status BodyDecoder::Feed(std::string_view bytes) {
  if (IsFinal(status_) || bytes.empty()) return status_;
  fed_ += bytes.size();
  if (!engine_) return Deliver(bytes);
  const Status status = engine_->Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!IsFinal(status_)) status_ = status;
  return status_;
}

BodyDecoder::Status BodyDecoder::Finish() {
  if (IsFinal(status_)) return status_;
  if (engine_ && fed_ > 0) return status_ = engine_->End();
  return status_ = Status::kDone;
}

BodyDecoder::Status BodyDecoder::Deliver(std::string_view piece) {
  const bool tooLarge = limit_ != 0 && piece.size() > limit_ - decoded_;
  if (tooLarge) piece = piece.substr(0, size_t(limit_ - decoded_));
  if (!piece.empty()) {
    decoded_ += piece.size();
    if (!sink_(piece)) return Fail(Status::kStopped, "stopped by the receiver");
  }
  if (tooLarge) return Fail(Status::kTooLarge, "decoded body larger than " + std::to_string(limit_) + " bytes");
  return Status::kOk;
}

BodyDecoder::Status BodyDecoder::Fail(Status status, std::string reason) {
  status_ = status;
  error_ = std::move(reason);
  return status;
}

}  // namespace trawler
