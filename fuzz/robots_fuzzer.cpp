// The robots.txt reader. The first byte picks a chunk size; the rest is the
// robots.txt text.
//
// Property: feeding the text in chunks of any size gives the same paths as
// reading it whole, and every pattern made from a path keeps the path.
#include <string>

#include "fuzz/fuzz_check.h"
#include "http/robots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view text = trawler::fuzz::AsText(data + 1, size - 1);

  const std::vector<std::string> whole = trawler::DisallowedPaths(text);
  trawler::RobotsReader reader;
  for (size_t at = 0; at < text.size(); at += chunk) reader.Feed(text.substr(at, chunk));
  const std::vector<std::string> chunked = reader.Finish();
  FUZZ_CHECK(whole == chunked);
  for (const std::string& path : whole) {
    FUZZ_CHECK(path.size() <= trawler::kRobotsLineMax);
    const std::string pattern = trawler::RobotsPattern("h", path);
    FUZZ_CHECK(pattern.find(path) != std::string::npos);
  }
  return 0;
}
