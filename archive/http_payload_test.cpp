#include "archive/http_payload.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

TEST(HttpPayloadTest, TakesTheTransferCodingOffAChunkedBody) {
  struct Case {
    bool chunked;
    const char* body;
    const char* payload;
  } const cases[] = {
      {false, "5\r\nhello\r\n", "5\r\nhello\r\n"},
      {true, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
      // Upper-case hex, an extension, trailer fields, bare line feeds.
      {true, "A;name=x\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n", "0123456789"},
      {true, "3\nabc\n0\n\n", "abc"},
      // Cut short in a chunk's data, in its line end, in a size line.
      {true, "5\r\nhello\r\n6\r\n wo", "hello wo"},
      {true, "5\r\nhello\r", "hello"},
      {true, "5\r\nhello\r\n1", "hello"},
      {true, "", ""},
      // Not chunked at all: kept as it came.
      {true, "hello\r\n", "hello\r\n"},
      {true, "5\r\nhelloXX\r\n0\r\n\r\n", "5\r\nhelloXX\r\n0\r\n\r\n"},
      {true, "fffffffffffffffff\r\nx", "fffffffffffffffff\r\nx"},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpPayload(c.body, c.chunked), c.payload) << c.chunked << c.body;
}

TEST(HttpPayloadTest, KeepsBinaryData) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  EXPECT_EQ(HttpPayload("100\r\n" + data + "\r\n0\r\n\r\n", true), data);
}

}  // namespace
}  // namespace trawler
