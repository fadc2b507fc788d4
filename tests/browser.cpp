#include "tests/browser.h"

#include <cstdlib>

#include "tests/process.h"

namespace trawler::testkit {
namespace {

ProcessResult RunBrowserScript(std::vector<std::string> args) {
  args.insert(args.begin(), TRAWLER_BROWSER_SCRIPT);
  ProcessOptions options;
  options.timeoutSeconds = 120;
  return RunProcess("/bin/bash", args, options);
}

}  // namespace

std::string BrowserMissing() {
  const ProcessResult r = RunBrowserScript({"missing"});
  if (r.exitStatus == 0) return "";
  return r.out.empty() ? "tests/browser.sh did not run: " + r.err : r.out;
}

std::string RenderPage(const std::string& url, const std::string& png) {
  const ProcessResult r = RunBrowserScript({"render", url, png});
  if (r.exitStatus == 0) return "";
  return r.timedOut ? "no screenshot of " + url + " in time" : r.err;
}

long DifferingPixels(const std::string& a, const std::string& b, const std::string& diffPng) {
  const ProcessResult r = RunBrowserScript({"diff", a, b, diffPng});
  if (r.exitStatus != 0 || r.out.empty()) return -1;
  return std::strtol(r.out.c_str(), nullptr, 10);
}

}  // namespace trawler::testkit
