// The META file as the program writes it, for tests that write or expect one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace trawler::testkit {

inline const std::string kMetaHeader =
    ";\r\n;\r\n; Trawler/2 METAFILE\r\n; Please DON'T modify this file!\r\n;\x1a\r\n";

// The header, then each line ended by CR LF.
inline std::string MetaFileText(std::initializer_list<std::string_view> lines) {
  std::string text = kMetaHeader;
  for (std::string_view line : lines) text.append(line).append("\r\n");
  return text;
}

}  // namespace trawler::testkit
