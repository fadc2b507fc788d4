// The configuration reader: logical lines, comments, $(NAME) variables, the
// preprocessor, INCLUDE, and the keyword dispatch into Settings.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "base/legacy_texts.h"
#include "config/config_status.h"
#include "config/settings.h"

namespace trawler {

// Returns the whole content of a named file (or of standard input for
// kStdInName), or nothing when it cannot be opened.
using FileLoader = std::function<std::optional<std::string>(const std::string& name)>;

// Reads files from disk and kStdInName from standard input.
FileLoader DiskLoader();

struct ConfigStreams {
  std::ostream& out;
  std::ostream& err;
};

class ConfigReader {
 public:
  ConfigReader(Settings& settings, ConfigStreams streams, FileLoader loader, std::string localHost);
  ~ConfigReader();
  ConfigReader(const ConfigReader&) = delete;
  ConfigReader& operator=(const ConfigReader&) = delete;

  // Reads one top-level configuration (the default file at level -1, the named
  // one at level 0). kFatal: the message is written and reading stopped.
  ConfigStatus ReadConfig(const std::string& name);

  void SetIncludeLevel(int level);

 private:
  struct State;
  State* state_;
};

}  // namespace trawler
