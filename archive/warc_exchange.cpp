/*
 * Turns one fetch into a request record and a response or revisit record, and builds the warcinfo
 * record that opens a file. Both record IDs are made before either record, because each names the
 * other. A record gets its shared fields first, then its block, then the digest of that block.
 * Content-Length is left out here, as FormatWarcRecord adds it.
 */
#include "archive/warc_exchange.h"

#include <ctime>

#include "archive/http_payload.h"
#include "archive/record_id.h"
#include "archive/warc_digest.h"

namespace trawler {
namespace {

constexpr const char* kNotModifiedProfile = "http://netpreserve.org/warc/1.1/revisit/server-not-modified";

void AddFetchFields(WarcRecord& record, const char* type, const std::string& id, const WarcExchange& exchange,
                    const std::string& warcinfoId, const std::string& concurrentId) {
  // Replaces the whole field list, so this has to run before anything is appended to the record.
  record.fields = {{"WARC-Type", type},
                   {"WARC-Record-ID", id},
                   {"WARC-Date", exchange.dateUtc},
                   {"WARC-Target-URI", exchange.targetUri}};
  if (!exchange.ipAddress.empty()) record.fields.emplace_back("WARC-IP-Address", exchange.ipAddress);
  record.fields.emplace_back("WARC-Warcinfo-ID", warcinfoId);
  record.fields.emplace_back("WARC-Concurrent-To", concurrentId);
}

}  // namespace

std::vector<WarcRecord> ExchangeRecords(const WarcExchange& exchange, const std::string& warcinfoId) {
  const std::string requestId = NewRecordId();
  const std::string responseId = NewRecordId();

  WarcRecord request;
  AddFetchFields(request, "request", requestId, exchange, warcinfoId, responseId);
  request.block = exchange.requestBytes;
  request.fields.emplace_back("Content-Type", "application/http;msgtype=request");
  request.fields.emplace_back("WARC-Block-Digest", Sha1Digest(request.block));

  WarcRecord response;
  AddFetchFields(response, exchange.notModified ? "revisit" : "response", responseId, exchange, warcinfoId, requestId);
  response.block = exchange.responseHead + exchange.responseBody;
  response.fields.emplace_back("Content-Type", "application/http;msgtype=response");
  if (exchange.notModified) response.fields.emplace_back("WARC-Profile", kNotModifiedProfile);
  // Marks the response side alone; the request was sent whole.
  if (exchange.truncated) response.fields.emplace_back("WARC-Truncated", "length");
  response.fields.emplace_back("WARC-Block-Digest", Sha1Digest(response.block));
  // A revisit carries no payload digest. For a chunked body the two digests differ: the block's
  // covers the chunk framing, the payload's only the data HttpPayload gets out of it.
  if (!exchange.notModified) {
    response.fields.emplace_back("WARC-Payload-Digest",
                                 Sha1Digest(HttpPayload(exchange.responseBody, exchange.chunked)));
  }
  return {std::move(request), std::move(response)};
}

WarcRecord WarcinfoRecord(const std::string& id, const std::string& fileName, const std::string& software,
                          const std::string& dateUtc) {
  WarcRecord record;
  // The block is filled before the fields, since its digest is one of them.
  record.block = "software: " + software +
                 "\r\nformat: WARC File Format 1.1\r\n"
                 "conformsTo: http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/\r\n";
  record.fields = {{"WARC-Type", "warcinfo"},
                   {"WARC-Record-ID", id},
                   {"WARC-Date", dateUtc},
                   {"WARC-Filename", fileName},
                   {"Content-Type", "application/warc-fields"},
                   {"WARC-Block-Digest", Sha1Digest(record.block)}};
  return record;
}

std::string WarcDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // Fills the caller's own struct, where gmtime would share one between threads. UTC is what the Z
  // in the format promises.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace trawler
