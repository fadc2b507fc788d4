// The keyword table and its dispatch into Settings.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "config/config_status.h"
#include "config/reader.h"
#include "config/settings.h"

namespace trawler {

// What a keyword handler works on while one line is applied.
struct KeywordContext {
  Settings& settings;
  ConfigStreams streams;
  const FileLoader& loader;
  int line = 0;                // current line number, for messages
  bool inDefaultFile = false;  // the default configuration file is being read
  // Reads the file named by an INCLUDE argument.
  std::function<ConfigStatus(std::string_view argument)> include;
};

// A handler gets the rest of the line after the keyword's characters; kFatal
// when it wrote a fatal message and reading must stop.
using KeywordHandler = ConfigStatus (*)(KeywordContext&, std::string_view argument);

struct Keyword {
  std::string_view text;
  KeywordHandler handler;
  const char* refusedName;  // display name when refused in the default file; nullptr when allowed
};

// Every keyword in search order: a longer keyword comes before a shorter one
// that is its prefix, a long form before its short form.
std::span<const Keyword> KeywordTable();

// The first keyword whose text begins `line` (A-Z ignoring case, no word
// boundary needed), or nullptr.
const Keyword* FindKeyword(std::string_view line);

// Applies a line through `keyword`, the one FindKeyword gave for it.
ConfigStatus DispatchKeyword(KeywordContext& context, const Keyword& keyword, std::string_view line);

// In the default file, writes the refusal message for `displayName` and
// returns true (refused); otherwise returns false.
bool NotInDefault(const KeywordContext& context, std::string_view displayName);

}  // namespace trawler
