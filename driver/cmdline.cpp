/*
 * Walks the arguments from last to first and gathers them into one CommandLine. That order settles
 * conflicts: -s replaces a name to its right, while a name to the left of -s or of another name
 * ends in usage. A usage condition stops the walk at once but keeps the modes already set.
 */
#include "driver/cmdline.h"

#include "base/text.h"
#include "config/reader.h"

namespace trawler {

const char* const kUsageText =
    "Usage: Trawler <config> [switches]\nSwitches:\n\t-i -  ignore default configuration file\n\t-c<0|1> - don't "
    "grab, check only\n\t-o - continue mode";

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (args.empty()) {
    cl.usage = true;
    return cl;
  }
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    const std::string& arg = *it;
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
      char letter = arg.size() > 1 ? AsciiLower(arg[1]) : '\0';
      switch (letter) {
        case 'c':
          cl.modes.checkOnly = true;
          // A letter was found, so the argument has two characters and substr(2) is in range;
          // "-c01" and "-C1x" both read as 1, "-c2" does not.
          if (ParseLeadingInt(std::string_view(arg).substr(2)) == 1) cl.modes.headMode = true;
          cl.deleteChangeList = true;
          break;
        case 'i': cl.modes.skipDefaultConfig = true; break;
        case 'o': cl.modes.continueMode = true; break;
        case 's': cl.modes.configSource = kStdInName; break;
        default: cl.usage = true; return cl;
      }
    } else if (cl.modes.configSource) {
      cl.usage = true;
      return cl;
    } else {
      cl.modes.configSource = arg;
    }
  }
  if (!cl.modes.configSource) cl.usage = true;
  return cl;
}

}  // namespace trawler
