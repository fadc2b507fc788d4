/*
 * Feeds a table of argument lists to ParseCommandLine and compares the result with each row,
 * naming the row by its first argument when a check fails.
 */
#include "driver/cmdline.h"

#include <gtest/gtest.h>

#include "config/reader.h"

namespace trawler {
namespace {

TEST(CommandLine, SwitchesAndNames) {
  // For rows with usage set the later columns are placeholders that are not compared. A leading
  // slash makes a switch: "/home.cfg" is the unknown letter h and gives usage, while "/config" is
  // -c followed by text that does not read as 1.
  struct Case {
    std::vector<std::string> args;
    bool usage;
    const char* source;
    bool checkOnly, headMode, continueMode, skipDefault;
  } cases[] = {
      {{}, true, "", false, false, false, false},
      {{"my.cfg"}, false, "my.cfg", false, false, false, false},
      {{"-s", "my.cfg"}, false, kStdInName, false, false, false, false},
      {{"my.cfg", "-s"}, true, "", false, false, false, false},
      {{"a.cfg", "b.cfg"}, true, "", false, false, false, false},
      {{"/home.cfg"}, true, "", false, false, false, false},
      {{"x", "/config"}, false, "x", true, false, false, false},
      {{"x", "-c"}, false, "x", true, false, false, false},
      {{"x", "-c0"}, false, "x", true, false, false, false},
      {{"x", "-c2"}, false, "x", true, false, false, false},
      {{"x", "-c1"}, false, "x", true, true, false, false},
      {{"x", "-c01"}, false, "x", true, true, false, false},
      {{"x", "-C1x"}, false, "x", true, true, false, false},
      {{"x", "-c 1"}, false, "x", true, true, false, false},
      {{"/O", "x", "-I"}, false, "x", false, false, true, true},
      {{"-o"}, true, "", false, false, true, false},
      {{"x", "-"}, true, "", false, false, false, false},
      {{"-S"}, false, kStdInName, false, false, false, false},
  };
  for (const Case& c : cases) {
    CommandLine cl = ParseCommandLine(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(cl.usage, c.usage) << label;
    // After a usage result configSource can be empty, as for a lone "-o", and dereferencing an
    // empty optional is undefined, so such rows must stop here.
    if (c.usage) continue;
    EXPECT_EQ(*cl.modes.configSource, c.source) << label;
    EXPECT_EQ(cl.modes.checkOnly, c.checkOnly) << label;
    EXPECT_EQ(cl.modes.headMode, c.headMode) << label;
    EXPECT_EQ(cl.modes.continueMode, c.continueMode) << label;
    EXPECT_EQ(cl.modes.skipDefaultConfig, c.skipDefault) << label;
  }
}

}  // namespace
}  // namespace trawler
