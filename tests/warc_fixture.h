// Reads back what the WARC writer wrote: the gzip members of a file one by
// one, and the parts of a record; and makes exchanges to write.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/warc_exchange.h"
#include "tests/process.h"

namespace trawler::warc_test {

// Each gzip member of `file` inflated on its own. A member that is cut short
// or corrupt fails the test.
inline std::vector<std::string> GunzipMembers(std::string_view file) {
  std::vector<std::string> members;
  while (!file.empty()) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
      ADD_FAILURE() << "inflateInit2";
      return members;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
    stream.avail_in = static_cast<uInt>(file.size());
    std::string out;
    int status = Z_OK;
    char buffer[16384];
    while (status == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      status = inflate(&stream, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - stream.avail_out);
    }
    const size_t used = file.size() - stream.avail_in;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
      ADD_FAILURE() << "gzip member " << members.size() << " is not whole (zlib status " << status << ")";
      return members;
    }
    members.push_back(std::move(out));
    file.remove_prefix(used);
  }
  return members;
}

struct ParsedRecord {
  std::string versionLine;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string block;

  // The value of the field `name`, or "(none)".
  std::string Field(std::string_view name) const {
    for (const auto& [n, v] : fields) {
      if (n == name) return v;
    }
    return "(none)";
  }
};

// Splits one record; a record whose Content-Length does not match its block
// or that does not end with two line ends fails the test.
inline ParsedRecord ParseRecord(const std::string& text) {
  ParsedRecord record;
  const size_t headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    ADD_FAILURE() << "no end of the header block";
    return record;
  }
  size_t at = 0;
  while (at < headEnd + 2) {
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (record.versionLine.empty()) {
      record.versionLine = line;
      continue;
    }
    const size_t colon = line.find(": ");
    record.fields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  const size_t blockStart = headEnd + 4;
  const std::string length = record.Field("Content-Length");
  EXPECT_NE(length, "(none)");
  record.block = text.substr(blockStart, std::stoul(length == "(none)" ? "0" : length));
  EXPECT_EQ(text.substr(blockStart + record.block.size()), "\r\n\r\n") << "after the block";
  return record;
}

inline std::vector<ParsedRecord> ParseFile(std::string_view file) {
  std::vector<ParsedRecord> records;
  for (const std::string& member : GunzipMembers(file)) records.push_back(ParseRecord(member));
  return records;
}

inline WarcExchange Exchange(const std::string& path, const std::string& body) {
  WarcExchange exchange;
  exchange.targetUri = "http://example.test/" + path;
  exchange.requestBytes = "GET /" + path + " HTTP/1.1\r\nHost: example.test\r\n\r\n";
  exchange.responseHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  exchange.responseBody = body;
  exchange.dateUtc = "2026-12-16T21:00:00Z";
  return exchange;
}

// "type target" of each record of a file, and checks that every exchange
// record names the file's warcinfo record.
inline std::vector<std::string> Summary(const std::string& file) {
  std::vector<std::string> lines;
  std::string warcinfoId;
  for (const ParsedRecord& record : ParseFile(testkit::ReadFile(file))) {
    const std::string type = record.Field("WARC-Type");
    if (type == "warcinfo") {
      warcinfoId = record.Field("WARC-Record-ID");
      EXPECT_EQ(record.Field("WARC-Filename"), file.substr(file.rfind('/') + 1));
    } else {
      EXPECT_EQ(record.Field("WARC-Warcinfo-ID"), warcinfoId) << file;
    }
    lines.push_back(type + " " + record.Field("WARC-Target-URI"));
  }
  return lines;
}

}  // namespace trawler::warc_test
