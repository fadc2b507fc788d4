// Reads an archive written here with warcio, a WARC reader made elsewhere;
// without it the test is skipped.
#include <gtest/gtest.h>

#include "archive/warc_writer.h"
#include "tests/process.h"
#include "tests/warcio.h"

namespace trawler {
namespace {

using testkit::TempDir;

// The request line names only the path, while the target URI is absolute; the Host field has to
// agree with it. The flags for chunked and not modified stay false unless a test sets them.
WarcExchange Exchange(const std::string& path, const std::string& head, const std::string& body) {
  WarcExchange exchange;
  exchange.targetUri = "http://127.0.0.1:8080/" + path;
  exchange.ipAddress = "127.0.0.1";
  exchange.requestBytes = "GET /" + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
  exchange.responseHead = head;
  exchange.responseBody = body;
  exchange.dateUtc = "2026-12-16T21:00:00Z";
  return exchange;
}

TEST(WarcReaderTest, WarcioReadsEveryRecordAndAgreesWithTheDigests) {
  // An empty answer means that warcio can be used; otherwise the text is the reason shown for the
  // skip.
  if (const std::string missing = testkit::WarcioMissing(); !missing.empty()) GTEST_SKIP() << missing;
  std::string binary;
  // Each of the 256 byte values four times over, with zero bytes and line ends among them, so that
  // a text conversion on the way would change the digest.
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i % 256);
  // Chunk framing inside the data. (No trailer fields: warcio keeps them as content.)
  const std::string chunkedData = std::string("\r\n0\r\n\r\n\0\xff", 9);

  TempDir dir;
  WarcWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "run", 0, "Trawler test", error)) << error;
  ASSERT_TRUE(writer.Add(Exchange("bin", "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n", binary), error));
  WarcExchange notModified = Exchange("same", "HTTP/1.1 304 Not Modified\r\nETag: \"1\"\r\n\r\n", "");
  // Turns the record into a revisit, which is why its line below shows no payload check though the
  // status is 304.
  notModified.notModified = true;
  ASSERT_TRUE(writer.Add(notModified, error));
  WarcExchange chunked =
      Exchange("chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
               "4;x=y\r\n" + chunkedData.substr(0, 4) + "\r\n5\r\n" + chunkedData.substr(4) + "\r\n0\r\n\r\n");
  // The flag has to be set by hand, as nothing here reads the Transfer-Encoding field. Without it
  // the payload digest would cover the chunk framing and differ from the one warcio takes of the
  // data.
  chunked.chunked = true;
  ASSERT_TRUE(writer.Add(chunked, error));
  ASSERT_TRUE(writer.Close(error)) << error;

  // Read only after Close has succeeded. In the expected lines "payload:-" stands on the records
  // written without a payload digest: warcinfo, requests and the revisit.
  const testkit::ProcessResult result = testkit::ReadWithWarcio(dir / "run.warc.gz");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The contents' SHA-1s are those of the 1024 bytes, of nothing and of the 9 bytes of data.
  EXPECT_EQ(result.out,
            "warcinfo - block:ok payload:- content:- status:- link:-\n"
            "request http://127.0.0.1:8080/bin block:ok payload:- "
            "content:sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ status:- link:ok\n"
            "response http://127.0.0.1:8080/bin block:ok payload:ok "
            "content:sha1:LMAGNHCIBVOP7PP2RPN2TFLBCYHS2G3X status:200 link:ok\n"
            "request http://127.0.0.1:8080/same block:ok payload:- "
            "content:sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ status:- link:ok\n"
            "revisit http://127.0.0.1:8080/same block:ok payload:- "
            "content:sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ status:304 link:ok\n"
            "request http://127.0.0.1:8080/chunked block:ok payload:- "
            "content:sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ status:- link:ok\n"
            "response http://127.0.0.1:8080/chunked block:ok payload:ok "
            "content:sha1:RRQKFNHSQVZULSESUXNY6SGB3F6I5JPK status:200 link:ok\n");
}

}  // namespace
}  // namespace trawler
