#include "archive/http_payload.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

constexpr const char* kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpPayloadTest, TakesTheTransferCodingOffOnlyWhenTheLastCodingIsChunked) {
  struct Case {
    const char* head;
    const char* body;
    const char* payload;
  } const cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", "5\r\nhello\r\n", "5\r\nhello\r\n"},
      {kChunkedHead, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
      // Upper-case hex, an extension, trailer fields, bare line feeds.
      {kChunkedHead, "A;name=x\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n", "0123456789"},
      {kChunkedHead, "3\nabc\n0\n\n", "abc"},
      {"HTTP/1.1 200 OK\r\ntransfer-encoding:  gzip, Chunked \r\n\r\n", "2\r\nzz\r\n0\r\n\r\n", "zz"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", "2\r\nzz\r\n0\r\n\r\n", "2\r\nzz\r\n0\r\n\r\n"},
      // The head ends at its empty line: a field after it is no field.
      {"HTTP/1.1 200 OK\r\n\r\nTransfer-Encoding: chunked\r\n", "2\r\nzz\r\n0\r\n\r\n", "2\r\nzz\r\n0\r\n\r\n"},
      // The final answer counts, not an interim one; its first field, as the fetch reads it.
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       "2\r\nzz\r\n0\r\n\r\n", "zz"},
      {"HTTP/1.1 100 Continue\r\nTransfer-Encoding: chunked\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "2\r\nzz\r\n",
       "2\r\nzz\r\n"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", "2\r\nzz\r\n0\r\n\r\n",
       "zz"},
      // Cut short in a chunk's data, in its line end, in a size line.
      {kChunkedHead, "5\r\nhello\r\n6\r\n wo", "hello wo"},
      {kChunkedHead, "5\r\nhello\r", "hello"},
      {kChunkedHead, "5\r\nhello\r\n1", "hello"},
      {kChunkedHead, "", ""},
      // Not chunked at all: kept as it came.
      {kChunkedHead, "hello\r\n", "hello\r\n"},
      {kChunkedHead, "5\r\nhelloXX\r\n0\r\n\r\n", "5\r\nhelloXX\r\n0\r\n\r\n"},
      {kChunkedHead, "fffffffffffffffff\r\nx", "fffffffffffffffff\r\nx"},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpPayload(c.head, c.body), c.payload) << c.head << c.body;
}

TEST(HttpPayloadTest, KeepsBinaryData) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  EXPECT_EQ(HttpPayload(kChunkedHead, "100\r\n" + data + "\r\n0\r\n\r\n"), data);
}

}  // namespace
}  // namespace trawler
