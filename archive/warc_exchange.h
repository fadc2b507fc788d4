// One fetch as it went over the wire, and the WARC records that keep it.
#pragma once

#include <string>
#include <vector>

#include "archive/warc_record.h"

namespace trawler {

struct WarcExchange {
  std::string targetUri;
  std::string ipAddress;     // of the server; empty when not known
  std::string requestBytes;  // the request exactly as sent
  // The status line and header fields exactly as received, the empty line
  // that ends them included.
  std::string responseHead;
  std::string responseBody;  // exactly as received: no transfer or content coding taken off
  bool notModified = false;  // a 304 answer, kept as a revisit record
  bool chunked = false;      // the body is chunked: the payload digest is of its data
  bool truncated = false;    // the body was read no further than a size limit ("WARC-Truncated: length")
  std::string dateUtc;       // when the fetch began, "YYYY-MM-DDThh:mm:ssZ"
};

// The request record and the response (or revisit) record of an exchange,
// each naming the other as concurrent. `warcinfoId` is the record ID of the
// warcinfo record of the file they go to.
std::vector<WarcRecord> ExchangeRecords(const WarcExchange& exchange, const std::string& warcinfoId);

// The warcinfo record, with the record ID `id`, that opens a file named
// `fileName` (no folder).
WarcRecord WarcinfoRecord(const std::string& id, const std::string& fileName, const std::string& software,
                          const std::string& dateUtc);

// The date of now as WARC-Date writes it, "YYYY-MM-DDThh:mm:ssZ".
std::string WarcDateNow();

}  // namespace trawler
