// Test helpers: configurations held in memory and a reader around them.
#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "config/reader.h"
#include "config/settings.h"

namespace trawler {

// Names the status in test failure messages.
inline void PrintTo(ConfigStatus status, std::ostream* os) { *os << (status == ConfigStatus::kOk ? "kOk" : "kFatal"); }

}  // namespace trawler

namespace trawler::testing_support {

inline FileLoader MemoryLoader(const std::map<std::string, std::string>& files) {
  return [&files](const std::string& name) -> std::optional<std::string> {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

// Reads configurations from `files` into `settings`, capturing both streams.
struct ConfigHarness {
  std::map<std::string, std::string> files;
  Settings settings;
  std::ostringstream out, err;
  ConfigReader reader{settings, ConfigStreams{out, err}, MemoryLoader(files), "myhost"};

  // Reads `name` at the given top-level include level (-1: default file).
  ConfigStatus Read(const std::string& name, int level = 0) {
    reader.SetIncludeLevel(level);
    return reader.ReadConfig(name);
  }
  // Reads `text` as the named configuration "main.trw".
  ConfigStatus ReadText(const std::string& text, int level = 0) {
    files["main.trw"] = text;
    return Read("main.trw", level);
  }
};

}  // namespace trawler::testing_support
