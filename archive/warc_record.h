// One WARC record as bytes: the version line, the named fields, the block.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trawler {

struct WarcRecord {
  // Name and value, in the order written; Content-Length is added at the end.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string block;
};

// "WARC/1.1", the fields, Content-Length, an empty line, the block and the two
// line ends that close a record.
std::string FormatWarcRecord(const WarcRecord& record);

}  // namespace trawler
