/*
 * Turns a TrawlerRun into one process run: it writes the configuration, if one is set, then starts
 * the program in the run directory.
 */
#include "tests/trawler_run.h"

namespace trawler::testkit {

const char* TrawlerBinary() { return TRAWLER_BINARY; }

ProcessResult RunTrawler(const TrawlerRun& run) {
  if (run.config) WriteFile(run.dir + "/" + run.configFile, *run.config);
  ProcessOptions options;
  options.workDir = run.dir;
  options.stdinText = run.stdinText;
  options.timeoutSeconds = run.timeoutSeconds;
  options.onOutput = run.onOutput;
  return RunProcess(TrawlerBinary(), run.args, options);
}

}  // namespace trawler::testkit
