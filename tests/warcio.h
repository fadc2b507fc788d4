// warcio, a WARC reader made elsewhere, run through tests/warc_reader.cjs.
// scripts/test.sh installs it into the build folder with npm; a test target
// that includes this defines WARCIO_MODULES and WARC_READER_SCRIPT.
#pragma once

#include <string>

#include "tests/process.h"

namespace trawler::testkit {

// Why warcio cannot be run here; empty when it can.
inline std::string WarcioMissing() {
  if (FileExists(std::string(WARCIO_MODULES) + "/warcio/package.json")) return "";
  return std::string("warcio is not installed in ") + WARCIO_MODULES +
         " (scripts/test.sh installs it with npm, which needs the network)";
}

// Each record warcio read in `file`, one line each:
// "TYPE URI block:.. payload:.. content:.. status:.. link:..".
inline ProcessResult ReadWithWarcio(const std::string& file) {
  ProcessOptions options;
  options.timeoutSeconds = 120;
  return RunProcess("/usr/bin/env", {"NODE_PATH=" WARCIO_MODULES, "node", WARC_READER_SCRIPT, file}, options);
}

}  // namespace trawler::testkit
