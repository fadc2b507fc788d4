#include "base/chunked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawler {
namespace {

using State = ChunkedDecoder::State;

struct Decoded {
  std::string out;
  State state = State::kMore;
  size_t consumed = 0;
};

// Feeds `body` cut at each of `cuts` (ascending), as a caller would: what
// one call leaves unconsumed is not offered again.
Decoded Decode(std::string_view body, const std::vector<size_t>& cuts = {}) {
  ChunkedDecoder decoder;
  Decoded result;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(body.size());
  for (size_t end : ends) {
    const size_t used = decoder.Feed(body.substr(from, end - from), result.out);
    EXPECT_LE(used, end - from);
    // Only the end of the body or an error leaves bytes unconsumed, and
    // nothing is taken after either.
    if (decoder.state() == State::kMore) {
      EXPECT_EQ(used, end - from);
    }
    result.consumed += used;
    from = end;
  }
  result.state = decoder.state();
  EXPECT_EQ(decoder.error().empty(), result.state != State::kError) << decoder.error();
  return result;
}

std::vector<size_t> EveryByte(size_t size) {
  std::vector<size_t> cuts;
  for (size_t at = 1; at < size; ++at) cuts.push_back(at);
  return cuts;
}

// Whole, split in two at every position, and one byte at a time: the same
// output, state and consumed count each time.
void ExpectSameInPieces(std::string_view body, const Decoded& want) {
  const Decoded whole = Decode(body);
  EXPECT_EQ(whole.out, want.out);
  EXPECT_EQ(whole.state, want.state);
  EXPECT_EQ(whole.consumed, want.consumed);
  for (size_t at = 0; at <= body.size(); ++at) {
    const Decoded split = Decode(body, {at});
    EXPECT_EQ(split.out, want.out) << "split at " << at;
    EXPECT_EQ(split.state, want.state) << "split at " << at;
    EXPECT_EQ(split.consumed, want.consumed) << "split at " << at;
  }
  const Decoded bytes = Decode(body, EveryByte(body.size()));
  EXPECT_EQ(bytes.out, want.out);
  EXPECT_EQ(bytes.state, want.state);
  EXPECT_EQ(bytes.consumed, want.consumed);
}

TEST(ChunkedDecoderTest, DecodesBodiesFedInAnyPieces) {
  const std::string hex31(31, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string out;
    State state;
    size_t consumed;  // npos: all of the body
  };
  constexpr size_t kAll = std::string::npos;
  const Case cases[] = {
      {"plain", "5\r\nhello\r\n0\r\n\r\n", "hello", State::kDone, kAll},
      {"several chunks", "3\r\nabc\r\n1\r\nd\r\n2\r\nef\r\n0\r\n\r\n", "abcdef", State::kDone, kAll},
      {"extensions", "3;a=b\r\nabc\r\n2 \t; q=\"x;y\"\r\nde\r\n0;last\r\n\r\n", "abcde", State::kDone, kAll},
      {"blanks after the size", "2 \t\r\nab\r\n0 \r\n\r\n", "ab", State::kDone, kAll},
      {"upper and lower hex", "a\r\n0123456789\r\n1F\r\n" + hex31 + "\r\n0\r\n\r\n", "0123456789" + hex31, State::kDone,
       kAll},
      {"leading zeros", "0003\r\nabc\r\n000\r\n\r\n", "abc", State::kDone, kAll},
      {"bare LF", "3\nabc\n0\n\n", "abc", State::kDone, kAll},
      {"mixed line ends", "3\nabc\r\n0\r\nX: 1\n\r\n", "abc", State::kDone, kAll},
      {"trailers", "3\r\nabc\r\n0\r\nExpires: 0\r\nX-Sum: 12\r\n\r\n", "abc", State::kDone, kAll},
      {"zero-length body", "0\r\n\r\n", "", State::kDone, kAll},
      {"data that looks like the end", "7\r\n0\r\n\r\n\n\r\r\n0\r\n\r\n", "0\r\n\r\n\n\r", State::kDone, kAll},
      {"bytes after the end", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "a", State::kDone, 11},
      {"bytes after a bare LF end", "0\n\n\n", "", State::kDone, 3},
      // Cut short: everything is taken and more is wanted.
      {"cut in the data", "5\r\nhel", "hel", State::kMore, kAll},
      {"cut before the data's CRLF", "5\r\nhello", "hello", State::kMore, kAll},
      {"cut in the data's CRLF", "5\r\nhello\r", "hello", State::kMore, kAll},
      {"cut in the trailer", "0\r\nX: 1\r\n", "", State::kMore, kAll},
      {"cut before the final LF", "0\r\n\r", "", State::kMore, kAll},
      {"largest size", "00fffffffffffffff\r\nab", "ab", State::kMore, kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameInPieces(c.body, {c.out, c.state, c.consumed == kAll ? c.body.size() : c.consumed});
  }
}

TEST(ChunkedDecoderTest, RefusesMalformedBodiesAtTheOffendingByte) {
  struct Case {
    std::string body;
    size_t at;        // bytes consumed before the error
    std::string out;  // data delivered before it
  };
  const Case cases[] = {
      {"\r\n", 0, ""},                       // no digits
      {"\n", 0, ""},                         // no digits
      {";x\r\n", 0, ""},                     // no digits
      {" 5\r\n", 0, ""},                     // blank before the digits
      {"g\r\n", 0, ""},                      // not hex
      {"0x5\r\n", 1, ""},                    // not hex
      {"5 5\r\n", 2, ""},                    // digits after a blank
      {"-1\r\n", 0, ""},                     // not hex
      {"5\rX", 2, ""},                       // CR without LF
      {"5\r\r\n", 2, ""},                    // CR without LF
      {"1000000000000000\r\n", 15, ""},      // 16 significant digits
      {"ffffffffffffffffffff\r\n", 15, ""},  // would overflow
      {"3\r\nabcX", 6, "abc"},               // data longer than its size
      {"3\r\nabc\rX", 7, "abc"},             // CR without LF after the data
      {"3\r\nab\r\n\r\n", 7, "ab\r"},        // data shorter than its size
      {"3\r\nabc\r\n0\r\nX: 1\rY", 16, "abc"},
      {"0\r\n\rX", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    for (const auto& cuts : {std::vector<size_t>{}, EveryByte(c.body.size())}) {
      const Decoded got = Decode(c.body, cuts);
      EXPECT_EQ(got.state, State::kError);
      EXPECT_EQ(got.consumed, c.at);
      EXPECT_EQ(got.out, c.out);
    }
  }
}

// The limits on what a hostile server can make us read without data: a
// line or a trailer section exactly at its limit passes, one byte more fails.
TEST(ChunkedDecoderTest, LimitsLinesAndTrailers) {
  const std::string field4k = "X:" + std::string(4094, 'v');  // a 4 KiB trailer line
  struct Case {
    const char* name;
    std::string body;
    size_t errorAt;  // npos: decodes to kDone
  };
  constexpr size_t kFine = std::string::npos;
  const std::string trailer16k = field4k + "\r\n" + field4k + "\r\n" + field4k + "\n" + field4k + "\r\n";
  const Case cases[] = {
      {"size line at 4 KiB", "1;" + std::string(4094, 'e') + "\r\na\r\n0\r\n\r\n", kFine},
      {"size line over 4 KiB", "1;" + std::string(4095, 'e') + "\r\na\r\n0\r\n\r\n", 4096},
      {"leading zeros over 4 KiB", std::string(4097, '0') + "\r\n\r\n", 4096},
      {"trailer line at 4 KiB", "0\r\n" + field4k + "\r\n\r\n", kFine},
      {"trailer line over 4 KiB", "0\r\n" + field4k + "v\r\n\r\n", 3 + 4096},
      {"trailer section at 16 KiB", "0\r\n" + trailer16k + "\r\n", kFine},
      {"trailer section over 16 KiB", "0\r\n" + trailer16k + "Y: 1\r\n\r\n", 3 + trailer16k.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& cuts : {std::vector<size_t>{}, EveryByte(c.body.size())}) {
      const Decoded got = Decode(c.body, cuts);
      if (c.errorAt == kFine) {
        EXPECT_EQ(got.state, State::kDone);
        EXPECT_EQ(got.consumed, c.body.size());
      } else {
        EXPECT_EQ(got.state, State::kError);
        EXPECT_EQ(got.consumed, c.errorAt);
      }
    }
  }
}

TEST(ChunkedDecoderTest, TakesNothingOnceFinished) {
  for (const char* body : {"2\r\nab\r\n0\r\n\r\n", "2\r\nab\r\nzz"}) {
    ChunkedDecoder decoder;
    std::string out;
    decoder.Feed(body, out);
    const State state = decoder.state();
    const std::string error(decoder.error());
    EXPECT_NE(state, State::kMore);
    EXPECT_EQ(decoder.Feed("3\r\nabc\r\n0\r\n\r\n", out), 0u);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(decoder.state(), state);
    EXPECT_EQ(decoder.error(), error);
  }
}

}  // namespace
}  // namespace trawler
