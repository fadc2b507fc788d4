#include "http/body_decoder.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace trawler {
namespace {

using Status = BodyDecoder::Status;

// How a fixture is compressed; kZlib and kRawDeflate both travel as "deflate".
enum class Format { kIdentity, kGzip, kZlib, kRawDeflate, kBrotli };

constexpr Format kCompressed[] = {Format::kGzip, Format::kZlib, Format::kRawDeflate, Format::kBrotli};
constexpr size_t kOutputPiece = 64 * 1024;

const char* Name(Format format) {
  switch (format) {
    case Format::kIdentity: return "identity";
    case Format::kGzip: return "gzip";
    case Format::kZlib: return "zlib";
    case Format::kRawDeflate: return "raw deflate";
    case Format::kBrotli: return "br";
  }
  return "?";
}

ContentCoding CodingFor(Format format) {
  switch (format) {
    case Format::kIdentity: return ContentCoding::kIdentity;
    case Format::kGzip: return ContentCoding::kGzip;
    case Format::kZlib:
    case Format::kRawDeflate: return ContentCoding::kDeflate;
    case Format::kBrotli: return ContentCoding::kBrotli;
  }
  return ContentCoding::kUnknown;
}

// `chunk` repeated `repeats` times, compressed as one stream without ever
// holding the plain text whole (so a gigabyte of zeros stays cheap).
std::string Compress(Format format, std::string_view chunk, uint64_t repeats = 1) {
  std::string out;
  std::vector<uint8_t> buffer(1 << 16);
  if (format == Format::kIdentity) {
    for (uint64_t i = 0; i < repeats; ++i) out.append(chunk);
    return out;
  }
  if (format == Format::kBrotli) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 1);
    for (uint64_t i = 0; i <= repeats; ++i) {
      const bool last = i == repeats;
      size_t inLeft = last ? 0 : chunk.size();
      const uint8_t* in = reinterpret_cast<const uint8_t*>(chunk.data());
      do {
        size_t outLeft = buffer.size();
        uint8_t* next = buffer.data();
        EXPECT_TRUE(BrotliEncoderCompressStream(state, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                                                &inLeft, &in, &outLeft, &next, nullptr));
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - outLeft);
      } while (inLeft > 0 || BrotliEncoderHasMoreOutput(state) || (last && !BrotliEncoderIsFinished(state)));
    }
    BrotliEncoderDestroyInstance(state);
    return out;
  }
  const int windowBits = format == Format::kGzip ? 31 : format == Format::kZlib ? 15 : -15;
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  for (uint64_t i = 0; i <= repeats; ++i) {
    const bool last = i == repeats;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    stream.avail_in = last ? 0 : uInt(chunk.size());
    int result;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = uInt(buffer.size());
      result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  deflateEnd(&stream);
  return out;
}

struct Decoded {
  std::vector<Status> feeds;  // one per piece fed
  Status finish = Status::kOk;
  std::string text;
  uint64_t decoded = 0;
  size_t largestPiece = 0;
  std::string error;
};

// Feeds `body` in pieces of `pieceSize` bytes (0: whole) and finishes.
Decoded Decode(ContentCoding coding, std::string_view body, size_t pieceSize = 0, uint64_t limit = 0) {
  Decoded result;
  BodyDecoder decoder(coding, limit, [&](std::string_view piece) {
    result.text.append(piece);
    result.largestPiece = std::max(result.largestPiece, piece.size());
    return true;
  });
  if (pieceSize == 0) pieceSize = std::max<size_t>(body.size(), 1);
  for (size_t at = 0; at < body.size(); at += pieceSize)
    result.feeds.push_back(decoder.Feed(body.substr(at, pieceSize)));
  result.finish = decoder.Finish();
  result.decoded = decoder.decoded();
  result.error = std::string(decoder.error());
  return result;
}

// Text that compresses, but not to nothing, and decodes to several output pieces.
std::string SampleText(size_t size) {
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    text += "line " + std::to_string(seed % 1000) +
            (seed & 0x10000 ? " <a href=x>\n" : char(seed >> 24) + std::string(";"));
  }
  text.resize(size);
  return text;
}

TEST(CodingOf, NamesCaseAndBlanks) {
  struct Case {
    const char* value;
    ContentCoding coding;
  } cases[] = {
      {"gzip", ContentCoding::kGzip},        {"x-gzip", ContentCoding::kGzip},
      {" GZip\t", ContentCoding::kGzip},     {"deflate", ContentCoding::kDeflate},
      {"Deflate ", ContentCoding::kDeflate}, {"br", ContentCoding::kBrotli},
      {"BR", ContentCoding::kBrotli},        {"identity", ContentCoding::kIdentity},
      {"", ContentCoding::kIdentity},        {"  ", ContentCoding::kIdentity},
      {"gzip, br", ContentCoding::kUnknown}, {"gzip,gzip", ContentCoding::kUnknown},
      {"compress", ContentCoding::kUnknown}, {"zstd", ContentCoding::kUnknown},
      {"g zip", ContentCoding::kUnknown},    {"brotli", ContentCoding::kUnknown},
      {"gzip;q=1", ContentCoding::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(CodingOf(c.value), c.coding) << '"' << c.value << '"';
}

TEST(BodyDecoder, RoundTripsInAnyPieces) {
  for (const std::string& text : {std::string(), std::string("a"), SampleText(200000)}) {
    for (Format format : kCompressed) {
      const std::string body = Compress(format, text);
      for (size_t pieceSize : {size_t(0), size_t(1), size_t(1000)}) {
        SCOPED_TRACE(std::string(Name(format)) + ", " + std::to_string(text.size()) + " bytes in pieces of " +
                     std::to_string(pieceSize));
        const Decoded result = Decode(CodingFor(format), body, pieceSize);
        EXPECT_EQ(result.text, text);
        EXPECT_EQ(result.decoded, text.size());
        EXPECT_LE(result.largestPiece, kOutputPiece);
        // Only the piece that ends the stream says so.
        ASSERT_FALSE(result.feeds.empty());
        EXPECT_EQ(result.feeds.back(), Status::kDone);
        EXPECT_EQ(std::count(result.feeds.begin(), result.feeds.end(), Status::kOk), result.feeds.size() - 1);
        EXPECT_EQ(result.finish, Status::kDone);
        EXPECT_EQ(result.error, "");
      }
    }
  }
}

TEST(BodyDecoder, EmptyBodyAndIdentity) {
  for (ContentCoding coding :
       {ContentCoding::kIdentity, ContentCoding::kGzip, ContentCoding::kDeflate, ContentCoding::kBrotli}) {
    const Decoded result = Decode(coding, "");
    EXPECT_EQ(result.finish, Status::kDone);
    EXPECT_EQ(result.text, "");
  }
  const Decoded identity = Decode(ContentCoding::kIdentity, "\x1f\x8b plain", 3);
  EXPECT_EQ(identity.text, "\x1f\x8b plain");
  EXPECT_EQ(identity.finish, Status::kDone);
}

TEST(BodyDecoder, UnknownCodingIsRefused) {
  bool called = false;
  BodyDecoder decoder(ContentCoding::kUnknown, 0, [&](std::string_view) { return called = true; });
  EXPECT_EQ(decoder.Feed("abc"), Status::kCorrupt);
  EXPECT_EQ(decoder.Finish(), Status::kCorrupt);
  EXPECT_FALSE(called);
  EXPECT_NE(decoder.error(), "");
}

TEST(BodyDecoder, ConcatenatedGzipMembers) {
  const std::string text = SampleText(70000);
  const std::string body = Compress(Format::kGzip, "first ") + Compress(Format::kGzip, "") +
                           Compress(Format::kGzip, text) + Compress(Format::kGzip, " last");
  for (size_t pieceSize : {size_t(0), size_t(1)}) {
    const Decoded result = Decode(ContentCoding::kGzip, body, pieceSize);
    EXPECT_EQ(result.text, "first " + text + " last");
    EXPECT_EQ(result.finish, Status::kDone);
  }
}

TEST(BodyDecoder, CutStreamsAreCorruptAtFinish) {
  const std::string text = SampleText(5000);
  for (Format format : kCompressed) {
    const std::string body = Compress(format, text);
    for (size_t keep : {size_t(1), body.size() / 2, body.size() - 1}) {
      SCOPED_TRACE(std::string(Name(format)) + " cut to " + std::to_string(keep) + " bytes");
      const Decoded result = Decode(CodingFor(format), std::string_view(body).substr(0, keep));
      EXPECT_EQ(result.feeds.back(), Status::kOk);
      EXPECT_EQ(result.finish, Status::kCorrupt);
      EXPECT_NE(result.error, "");
      EXPECT_EQ(text.compare(0, result.text.size(), result.text), 0);  // what came out was right
    }
  }
  // A second gzip member cut short.
  const std::string twoMembers = Compress(Format::kGzip, "one") + Compress(Format::kGzip, "two").substr(0, 12);
  EXPECT_EQ(Decode(ContentCoding::kGzip, twoMembers).finish, Status::kCorrupt);
}

TEST(BodyDecoder, GarbageIsCorrupt) {
  const std::string garbage[] = {"hello, world", std::string(100, '\0'),
                                 std::string("\x1f\x8b\x09\x00", 4) + "xxxxxxxxxxxx", "\x78\x9c\xff\xff\xff\xff\xff"};
  for (ContentCoding coding : {ContentCoding::kGzip, ContentCoding::kDeflate, ContentCoding::kBrotli}) {
    for (const std::string& body : garbage) {
      for (size_t pieceSize : {size_t(0), size_t(1)}) {
        const Decoded result = Decode(coding, body, pieceSize);
        EXPECT_EQ(result.finish, Status::kCorrupt) << int(coding) << " " << body;
        EXPECT_NE(result.error, "");
        // An error is final: the pieces after it report it too.
        const auto firstBad = std::find(result.feeds.begin(), result.feeds.end(), Status::kCorrupt);
        EXPECT_TRUE(std::all_of(firstBad, result.feeds.end(), [](Status s) { return s == Status::kCorrupt; }));
      }
    }
  }
}

TEST(BodyDecoder, BytesAfterTheEndAreCorrupt) {
  for (Format format : kCompressed) {
    for (const std::string& trailer : {std::string("x"), std::string(1, '\0'), std::string("\n")}) {
      const std::string body = Compress(format, "content") + trailer;
      for (size_t pieceSize : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(std::string(Name(format)) + " in pieces of " + std::to_string(pieceSize));
        const Decoded result = Decode(CodingFor(format), body, pieceSize);
        EXPECT_EQ(result.feeds.back(), Status::kCorrupt);
        EXPECT_EQ(result.finish, Status::kCorrupt);
        EXPECT_EQ(result.text, "content");
      }
    }
  }
  // What looks like the start of another gzip member but is not one.
  EXPECT_EQ(Decode(ContentCoding::kGzip, Compress(Format::kGzip, "a") + "\x1f").finish, Status::kCorrupt);
  EXPECT_EQ(Decode(ContentCoding::kGzip, Compress(Format::kGzip, "a") + "\x1f\x8b\x08").finish, Status::kCorrupt);
}

TEST(BodyDecoder, LimitReachedExactlyOrPassedByOneByte) {
  const std::string text = SampleText(150000);
  for (Format format : {Format::kIdentity, Format::kGzip, Format::kZlib, Format::kRawDeflate, Format::kBrotli}) {
    const std::string body = Compress(format, text);
    for (size_t pieceSize : {size_t(0), size_t(1)}) {
      SCOPED_TRACE(std::string(Name(format)) + " in pieces of " + std::to_string(pieceSize));
      const Decoded exact = Decode(CodingFor(format), body, pieceSize, text.size());
      EXPECT_EQ(exact.finish, Status::kDone);
      EXPECT_EQ(exact.text, text);

      const Decoded over = Decode(CodingFor(format), body, pieceSize, text.size() - 1);
      EXPECT_EQ(over.feeds.back(), Status::kTooLarge);
      EXPECT_EQ(over.finish, Status::kTooLarge);
      EXPECT_EQ(over.decoded, text.size() - 1);
      EXPECT_EQ(over.text, text.substr(0, text.size() - 1));
      EXPECT_NE(over.error, "");
    }
  }
}

// 1 GiB of zeros in each compressed format, a few hundred KiB to 1 MiB each.
// zlib is slow to compress that much, so the deflate data is made once and
// wrapped by hand in gzip's and zlib's header and trailer.
std::vector<std::pair<Format, std::string>> GigabyteBombs() {
  const uint64_t kChunks = 16384;
  const std::string zeros(kOutputPiece, '\0');
  std::string raw;
  {
    std::vector<uint8_t> buffer(1 << 16);
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_RLE), Z_OK);
    for (uint64_t i = 0; i <= kChunks; ++i) {
      const bool last = i == kChunks;
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = last ? 0 : uInt(zeros.size());
      int result;
      do {
        stream.next_out = buffer.data();
        stream.avail_out = uInt(buffer.size());
        result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        raw.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
      } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
    }
    deflateEnd(&stream);
  }
  // Check values of the whole, doubled up from those of one chunk.
  const Bytef* chunk = reinterpret_cast<const Bytef*>(zeros.data());
  uLong crc = crc32(0, chunk, uInt(zeros.size()));
  uLong adler = adler32(1, chunk, uInt(zeros.size()));
  for (z_off_t length = z_off_t(zeros.size()); length < z_off_t(kChunks * zeros.size()); length *= 2) {
    crc = crc32_combine(crc, crc, length);
    adler = adler32_combine(adler, adler, length);
  }
  auto littleEndian = [](uLong value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xff);
    return out;
  };
  std::string adlerBigEndian = littleEndian(adler);
  std::reverse(adlerBigEndian.begin(), adlerBigEndian.end());
  const uLong size = uLong(kChunks * zeros.size());
  return {
      {Format::kGzip, std::string("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10) + raw + littleEndian(crc) + littleEndian(size)},
      {Format::kZlib, "\x78\xda" + raw + adlerBigEndian},
      {Format::kRawDeflate, raw},
      {Format::kBrotli, Compress(Format::kBrotli, zeros, kChunks)},
  };
}

TEST(BodyDecoder, BombStopsAtTheLimit) {
  const uint64_t limit = 3 * 1024 * 1024 + 5;
  for (const auto& [format, bomb] : GigabyteBombs()) {
    SCOPED_TRACE(Name(format));
    ASSERT_LT(bomb.size(), 2u * 1024 * 1024);
    uint64_t received = 0;
    size_t calls = 0;
    size_t largest = 0;
    BodyDecoder decoder(CodingFor(format), limit, [&](std::string_view piece) {
      received += piece.size();
      largest = std::max(largest, piece.size());
      ++calls;
      return piece.find_first_not_of('\0') == std::string_view::npos;
    });
    EXPECT_EQ(decoder.Feed(bomb), Status::kTooLarge);
    EXPECT_EQ(received, limit);
    EXPECT_EQ(decoder.decoded(), limit);
    EXPECT_LE(largest, kOutputPiece);
    const size_t callsAtLimit = calls;
    EXPECT_EQ(decoder.Feed(bomb), Status::kTooLarge);
    EXPECT_EQ(decoder.Finish(), Status::kTooLarge);
    EXPECT_EQ(calls, callsAtLimit);
  }
}

TEST(BodyDecoder, SinkStopsDecoding) {
  const std::string text = SampleText(300000);
  for (Format format : {Format::kIdentity, Format::kGzip, Format::kZlib, Format::kRawDeflate, Format::kBrotli}) {
    SCOPED_TRACE(Name(format));
    const std::string body = Compress(format, text);
    int calls = 0;
    uint64_t received = 0;
    BodyDecoder decoder(CodingFor(format), 0, [&](std::string_view piece) {
      received += piece.size();
      return ++calls < 2;
    });
    // Pieces until the sink says stop (br may hold its output until the end).
    Status status = Status::kOk;
    size_t at = 0;
    for (; at < body.size() && status == Status::kOk; at += 1000) status = decoder.Feed(body.substr(at, 1000));
    EXPECT_EQ(status, Status::kStopped);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(decoder.decoded(), received);
    EXPECT_EQ(decoder.Feed(std::string_view(body).substr(at)), Status::kStopped);
    EXPECT_EQ(decoder.Finish(), Status::kStopped);
    EXPECT_EQ(calls, 2);
    EXPECT_NE(decoder.error(), "");
  }
}

}  // namespace
}  // namespace trawler
