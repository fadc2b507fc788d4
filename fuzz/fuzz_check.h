// Helpers shared by the fuzz targets: a check that stops the run loudly and
// the splitting of one input into several texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace trawler::fuzz {

[[noreturn]] inline void CheckFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", file, line, expression);
  std::abort();
}

// Splits `data` at each `separator` into at most `maxParts` texts (the last
// one keeps any further separators).
inline std::vector<std::string_view> SplitInput(std::string_view data, char separator, size_t maxParts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < maxParts) {
    size_t at = data.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(data.substr(0, at));
    data.remove_prefix(at + 1);
  }
  parts.push_back(data);
  return parts;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace trawler::fuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::trawler::fuzz::CheckFailed(#cond, __FILE__, __LINE__))
