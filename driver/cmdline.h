// The command line: Trawler <config> [switches], examined right to left.
#pragma once

#include <string>
#include <vector>

#include "driver/run_context.h"

namespace trawler {

extern const char* const kUsageText;

struct CommandLine {
  RunModes modes;
  bool usage = false;             // the usage text ends the program
  bool deleteChangeList = false;  // a -c switch was met before any usage condition
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace trawler
