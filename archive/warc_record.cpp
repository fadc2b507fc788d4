/*
 * Writes a record in one pass; Content-Length counts the block alone, without the two line ends
 * after it.
 */
#include "archive/warc_record.h"

namespace trawler {

std::string FormatWarcRecord(const WarcRecord& record) {
  std::string out = "WARC/1.1\r\n";
  for (const auto& [name, value] : record.fields) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(record.block.size()) + "\r\n\r\n";
  out += record.block;
  out += "\r\n\r\n";
  return out;
}

}  // namespace trawler
