/*
 * Checks the records that ExchangeRecords and WarcinfoRecord build by writing them with
 * FormatWarcRecord and parsing the text back, so that field order and the added Content-Length are
 * compared too. The exchange tests start from TinyExchange, change what their case needs and go
 * through WrittenRecords, which puts fixed names in place of the random record IDs. The expected
 * digests are constants: a change to a single byte of a block or payload shows up in them.
 */
#include "archive/warc_exchange.h"

#include <gtest/gtest.h>

#include <regex>

#include "archive/record_id.h"
#include "tests/warc_fixture.h"

namespace trawler {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using warc_test::ParsedRecord;
using warc_test::ParseRecord;

// The 4 pins the UUID version and [89ab] the variant: NewRecordId forces the top two bits of byte
// 8 to 10, so 0xff becomes 0xbf and 0x00 becomes 0x80.
const std::regex kRecordId("<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");

// The head has no header fields, which keeps the response block easy to count: 17 bytes of status
// line with its line end, 2 of empty line and 5 of "hello" make the 24 expected as Content-Length.
WarcExchange TinyExchange() {
  WarcExchange exchange = warc_test::Exchange("a?b=c", "hello");
  exchange.ipAddress = "127.0.0.1";
  exchange.responseHead = "HTTP/1.1 200 OK\r\n\r\n";
  return exchange;
}

// The records as written, each parsed back; the record IDs are checked for
// their form and replaced by names, so that the fields can be compared whole.
std::vector<ParsedRecord> WrittenRecords(const WarcExchange& exchange) {
  std::vector<ParsedRecord> parsed;
  for (const WarcRecord& record : ExchangeRecords(exchange, "<urn:uuid:info>")) {
    parsed.push_back(ParseRecord(FormatWarcRecord(record)));
  }
  // Relies on ExchangeRecords giving the request first and the response or revisit second. The IDs
  // are copied out, because the loop below overwrites the fields they come from.
  const std::string ids[2] = {parsed[0].Field("WARC-Record-ID"), parsed[1].Field("WARC-Record-ID")};
  // Were the two IDs equal, the replacement below could not tell the records apart.
  EXPECT_NE(ids[0], ids[1]);
  for (ParsedRecord& record : parsed) {
    // Looks at every value, not only WARC-Record-ID, so that WARC-Concurrent-To is renamed as
    // well. A record that named itself instead of the other one would then fail the field
    // comparison.
    for (auto& [name, value] : record.fields) {
      if (value == ids[0]) value = "REQUEST-ID";
      if (value == ids[1]) value = "RESPONSE-ID";
    }
  }
  // Checked on the copies, as the records hold the replacement names by now.
  for (const std::string& id : ids) EXPECT_TRUE(std::regex_match(id, kRecordId)) << id;
  return parsed;
}

TEST(WarcExchangeTest, WritesTheFieldsOfRequestAndResponse) {
  const WarcExchange exchange = TinyExchange();
  const std::vector<ParsedRecord> records = WrittenRecords(exchange);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].versionLine, "WARC/1.1");
  // Compared as an ordered list: a field added, dropped or moved in AddFetchFields or
  // ExchangeRecords fails here.
  EXPECT_EQ(records[0].fields, (Fields{{"WARC-Type", "request"},
                                       {"WARC-Record-ID", "REQUEST-ID"},
                                       {"WARC-Date", "2026-12-16T21:00:00Z"},
                                       {"WARC-Target-URI", "http://example.test/a?b=c"},
                                       {"WARC-IP-Address", "127.0.0.1"},
                                       {"WARC-Warcinfo-ID", "<urn:uuid:info>"},
                                       {"WARC-Concurrent-To", "RESPONSE-ID"},
                                       {"Content-Type", "application/http;msgtype=request"},
                                       {"WARC-Block-Digest", "sha1:N3ZQIXWP6JIQSPWEAGCKIQKGM7PIPYL2"},
                                       {"Content-Length", "43"}}));
  EXPECT_EQ(records[0].block, exchange.requestBytes);
  // The body is not chunked, so the payload digest is that of "hello" itself, while the block
  // digest also covers the head.
  EXPECT_EQ(records[1].fields, (Fields{{"WARC-Type", "response"},
                                       {"WARC-Record-ID", "RESPONSE-ID"},
                                       {"WARC-Date", "2026-12-16T21:00:00Z"},
                                       {"WARC-Target-URI", "http://example.test/a?b=c"},
                                       {"WARC-IP-Address", "127.0.0.1"},
                                       {"WARC-Warcinfo-ID", "<urn:uuid:info>"},
                                       {"WARC-Concurrent-To", "REQUEST-ID"},
                                       {"Content-Type", "application/http;msgtype=response"},
                                       {"WARC-Block-Digest", "sha1:IORUMWLIBUO53GZZJS7FEOU3IDD3AFBH"},
                                       {"WARC-Payload-Digest", "sha1:VL2MMHO4YXUKFWV63YHTWSBM3GXKSQ2N"},
                                       {"Content-Length", "24"}}));
  EXPECT_EQ(records[1].block, "HTTP/1.1 200 OK\r\n\r\nhello");
}

TEST(WarcExchangeTest, KeepsANotModifiedAnswerAsARevisit) {
  WarcExchange exchange = TinyExchange();
  // With no address the field is left out altogether, not written empty; the test sees that as
  // "(none)".
  exchange.ipAddress.clear();
  exchange.notModified = true;
  exchange.responseHead = "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n";
  exchange.responseBody.clear();
  const std::vector<ParsedRecord> records = WrittenRecords(exchange);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Field("WARC-IP-Address"), "(none)");
  // Compared with a plain response, this has a WARC-Profile and no WARC-Payload-Digest. The block
  // is the head alone: 27 bytes of status line, 11 of ETag line and 2 of empty line make 40.
  EXPECT_EQ(records[1].fields, (Fields{{"WARC-Type", "revisit"},
                                       {"WARC-Record-ID", "RESPONSE-ID"},
                                       {"WARC-Date", "2026-12-16T21:00:00Z"},
                                       {"WARC-Target-URI", "http://example.test/a?b=c"},
                                       {"WARC-Warcinfo-ID", "<urn:uuid:info>"},
                                       {"WARC-Concurrent-To", "REQUEST-ID"},
                                       {"Content-Type", "application/http;msgtype=response"},
                                       {"WARC-Profile", "http://netpreserve.org/warc/1.1/revisit/server-not-modified"},
                                       {"WARC-Block-Digest", "sha1:XYWIPSWZI6GWSO6TGJDUHDMLHRMUW3BH"},
                                       {"Content-Length", "40"}}));
  EXPECT_EQ(records[1].block, exchange.responseHead);
}

TEST(WarcExchangeTest, AnAnswerCutAtALimitSaysSo) {
  WarcExchange exchange = TinyExchange();
  // The head promises 900000 bytes but only the 5 of "hello" are kept. The head is stored as
  // received all the same, not adjusted to the shorter body.
  exchange.responseHead = "HTTP/1.1 404 Not Found\r\nContent-Length: 900000\r\n\r\n";
  exchange.truncated = true;
  const std::vector<ParsedRecord> records = WrittenRecords(exchange);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Field("WARC-Truncated"), "(none)");
  EXPECT_EQ(records[1].Field("WARC-Truncated"), "length");
  EXPECT_EQ(records[1].block, exchange.responseHead + "hello");
}

TEST(WarcExchangeTest, DigestsTheChunkedBodyAsReceivedAndItsPayloadDechunked) {
  WarcExchange exchange = TinyExchange();
  exchange.responseHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Two chunks, "hel" and "lo", that join to "hello". The block keeps the framing; only the
  // payload digest is taken without it.
  exchange.responseBody = "3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n";
  exchange.chunked = true;
  const std::vector<ParsedRecord> records = WrittenRecords(exchange);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].block, exchange.responseHead + exchange.responseBody);
  // The SHA-1 of "hello", as for the unchunked body above.
  EXPECT_EQ(records[1].Field("WARC-Payload-Digest"), "sha1:VL2MMHO4YXUKFWV63YHTWSBM3GXKSQ2N");
}

TEST(WarcExchangeTest, WarcinfoNamesTheSoftwareAndTheFile) {
  const ParsedRecord record = ParseRecord(
      FormatWarcRecord(WarcinfoRecord(NewRecordId(), "run.warc.gz", "Trawler 1.5", "2026-12-16T21:00:00Z")));
  // Spelled out again here instead of taken from the code, so that a change to the wording, the
  // order or the line ends is noticed.
  const std::string block =
      "software: Trawler 1.5\r\n"
      "format: WARC File Format 1.1\r\n"
      "conformsTo: http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/\r\n";
  EXPECT_EQ(record.versionLine, "WARC/1.1");
  EXPECT_TRUE(std::regex_match(record.Field("WARC-Record-ID"), kRecordId));
  EXPECT_EQ(record.Field("WARC-Type"), "warcinfo");
  EXPECT_EQ(record.Field("WARC-Date"), "2026-12-16T21:00:00Z");
  EXPECT_EQ(record.Field("WARC-Filename"), "run.warc.gz");
  EXPECT_EQ(record.Field("Content-Type"), "application/warc-fields");
  EXPECT_EQ(record.block, block);
  EXPECT_EQ(record.Field("Content-Length"), std::to_string(block.size()));
  // Only the form can be checked, as the time is that of the run. The seconds may begin with 6 to
  // let a leap second through.
  EXPECT_TRUE(std::regex_match(WarcDateNow(), std::regex(R"(20\d\d-[01]\d-[0-3]\dT[0-2]\d:[0-5]\d:[0-6]\dZ)")));
}

}  // namespace
}  // namespace trawler
