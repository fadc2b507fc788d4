// Runs the Trawler program built with the tests in a run directory of the test's own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/process.h"

namespace trawler::testkit {

// The path of the Trawler program under test.
const char* TrawlerBinary();

// Every member has an initializer, so that a designated initializer may leave out any of them.
struct TrawlerRun {
  std::string dir = "";                              // the program's working directory
  std::optional<std::string> config = std::nullopt;  // when set, written to `configFile` in `dir` before the run
  std::string configFile = "t.trw";
  std::vector<std::string> args = {"t.trw", "-i"};  // the whole command line after the program name
  std::string stdinText = "";
  int timeoutSeconds = 60;
  // Called whenever standard output grows; may send signals to `pid`.
  std::function<void(int pid, const std::string& outSoFar)> onOutput = nullptr;
};

ProcessResult RunTrawler(const TrawlerRun& run);

}  // namespace trawler::testkit
