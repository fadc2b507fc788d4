/*
 * Reads a configuration text line by line and applies it to the settings. ReadConfig runs ReadFile
 * at the include level set beforehand; ReadFile cuts a logical line, drops its comment, expands
 * its variables, and then gives it either to Directive or to the keyword dispatch. An include
 * keyword comes back through a callback to Include, which calls ReadFile again one level deeper.
 * Symbols and open #if levels live in State and are shared by nested files, while the skipping
 * flag and the line count belong to one file.
 */
#include "config/reader.h"

#include <limits>
#include <new>
#include <vector>

#include "base/limits.h"
#include "base/text.h"
#include "config/arguments.h"
#include "config/keywords.h"
#include "config/line_reader.h"
#include "config/symbols.h"

namespace trawler {
namespace {

// State of one open #if level. kInsideSkip marks a level opened while lines were already being
// skipped, so its #else and #endif must not switch reading back on.
enum class Branch { kTaken, kNotTaken, kInsideSkip, kElseSeen };

// The word that starts at `pos` of a directive line and runs to the first
// blank; empty when the line is shorter.
std::string_view NameAt(std::string_view line, size_t pos) {
  // substr throws when pos is past the end, as for a bare "#ifdef" of 6 characters with pos 7.
  if (pos >= line.size()) return {};
  std::string_view rest = line.substr(pos);
  size_t n = 0;
  while (n < rest.size() && !IsWhite(rest[n])) ++n;
  return rest.substr(0, n);
}

// How a configuration is named in messages.
std::string_view DisplayName(const std::string& name) {
  return name == kStdInName ? std::string_view("standard input") : std::string_view(name);
}

}  // namespace

struct ConfigReader::State {
  Settings& settings;
  ConfigStreams streams;
  FileLoader loader;
  std::string localHost;

  SymbolTable symbols;
  std::vector<Branch> branches;
  int includeLevel = 0;
  int currentLine = 0;

  ConfigStatus ReadFile(const std::string& name);
  ConfigStatus Directive(std::string_view line, bool& skipping);
  ConfigStatus OpenBranch(bool defined, bool wantDefined, bool& skipping);
  ConfigStatus MissingIf();
  void Define(std::string_view line);
  ConfigStatus Include(std::string_view argument);
};

ConfigStatus ConfigReader::State::ReadFile(const std::string& name) {
  const std::optional<std::string> content = loader(name);
  if (!content) {
    if (includeLevel < 0) return ConfigStatus::kOk;  // a missing default file is no error
    streams.err << "! Couldn't open config file " << name;
    return ConfigStatus::kFatal;
  }
  // Only the first file of a top-level reading finds the table empty; an included file keeps the
  // symbols and open levels of its includer.
  if (symbols.empty()) {
    symbols.AddPredefined(localHost);
    branches.clear();
  }

  KeywordContext context{settings, streams,          loader,
                         0,        includeLevel < 0, [this](std::string_view argument) { return Include(argument); }};
  LineCursor in{*content};
  std::string line;
  bool skipping = false;
  int lineCount = 0;
  bool atEnd = false;
  while (!atEnd) {
    atEnd = ReadConfigLine(in, kConfigLineBuffer, line);
    if (lineCount < std::numeric_limits<int>::max()) ++lineCount;
    // Set anew for each line, because an included file has left its own count here.
    currentLine = lineCount;
    if (line.empty() || line.front() == ';') continue;
    // Cut before expansion, so that a semicolon from $(SEM) stays in the text: "a$(SEM)b" becomes
    // "a;b".
    if (size_t comment = line.find(';'); comment != std::string::npos) line.resize(comment);
    // Expanded also while skipping, so skipped lines warn about undefined names too.
    line = ExpandLine(line, symbols, currentLine, streams.err);
    // Directives are handled before the skipping test, since a skipped part ends only through its
    // own #else or #endif.
    if (!line.empty() && line.front() == '#') {
      if (Directive(line, skipping) == ConfigStatus::kFatal) return ConfigStatus::kFatal;
      continue;
    }
    if (skipping) continue;
    // A line made a comment by $(SEM) names no keyword on purpose.
    if (line.empty() || line.front() == ';') continue;
    const Keyword* keyword = FindKeyword(line);
    if (!keyword) {
      streams.err << "Warning: Unknown keyword \"" << NameAt(line, 0) << "\" in " << DisplayName(name) << " ["
                  << currentLine << "]\n";
      continue;
    }
    context.line = currentLine;
    if (DispatchKeyword(context, *keyword, line) == ConfigStatus::kFatal) return ConfigStatus::kFatal;
  }
  return ConfigStatus::kOk;
}

ConfigStatus ConfigReader::State::Directive(std::string_view line, bool& skipping) {
  const std::string_view word = line.substr(1);
  if (StartsWithNoCase(word, "define")) {
    if (!skipping) Define(line);
    return ConfigStatus::kOk;
  }
  if (StartsWithNoCase(word, "ifdef")) return OpenBranch(symbols.Find(NameAt(line, 7)), true, skipping);
  if (StartsWithNoCase(word, "ifndef")) return OpenBranch(symbols.Find(NameAt(line, 8)), false, skipping);
  if (StartsWithNoCase(word, "else")) {
    if (branches.empty() || branches.back() == Branch::kElseSeen) return MissingIf();
    if (branches.back() != Branch::kInsideSkip) {
      branches.back() = Branch::kElseSeen;
      skipping = !skipping;
    }
    return ConfigStatus::kOk;
  }
  if (StartsWithNoCase(word, "endif")) {
    if (branches.empty()) return MissingIf();
    // This level was opened while reading was on, so closing it turns reading on again whichever
    // branch applied.
    if (branches.back() != Branch::kInsideSkip) skipping = false;
    branches.pop_back();
  }
  return ConfigStatus::kOk;  // any other directive is ignored
}

ConfigStatus ConfigReader::State::OpenBranch(bool defined, bool wantDefined, bool& skipping) {
  // Checked before the push; skipped levels count too, and so do levels left open by the including
  // file.
  if (branches.size() >= kMaxNestedIfs) {
    streams.err << "! Too many nested #ifs at line " << currentLine;
    return ConfigStatus::kFatal;
  }
  if (skipping) {
    branches.push_back(Branch::kInsideSkip);
    return ConfigStatus::kOk;
  }
  const bool holds = defined == wantDefined;
  branches.push_back(holds ? Branch::kTaken : Branch::kNotTaken);
  skipping = !holds;
  return ConfigStatus::kOk;
}

ConfigStatus ConfigReader::State::MissingIf() {
  streams.err << "! Missing #if at line " << currentLine << "\n";
  return ConfigStatus::kFatal;
}

void ConfigReader::State::Define(std::string_view line) {
  // The name starts after "#define" and one blank; the value is everything
  // after the blank that ends the name.
  const std::string_view name = NameAt(line, 8);
  // For "#define X abc def" the name is at 8, the value starts at 8 + 1 + 1 = 10 and is "abc def".
  const size_t valueStart = 8 + name.size() + 1;
  std::string_view value = valueStart < line.size() ? line.substr(valueStart) : std::string_view{};
  if (value.empty()) value = "1";
  if (symbols.Find(name)) {
    streams.err << "Warning: Symbol " << name << " is already defined [" << currentLine << "]\n";
    return;
  }
  symbols.Add(std::string(name), std::string(value));
}

ConfigStatus ConfigReader::State::Include(std::string_view argument) {
  // At the deepest level an include is ignored without a message, which also ends a file that
  // includes itself.
  if (includeLevel >= kMaxIncludeLevel) return ConfigStatus::kOk;
  std::optional<std::string> name;
  if (ReadString(name, argument, currentLine, streams.err) == ConfigStatus::kFatal) return ConfigStatus::kFatal;
  ++includeLevel;
  const ConfigStatus status = ReadFile(*name);
  --includeLevel;
  return status;
}

ConfigReader::ConfigReader(Settings& settings, ConfigStreams streams, FileLoader loader, std::string localHost)
    : state_(new State{settings, streams, std::move(loader), std::move(localHost), {}, {}, 0, 0}) {}

// State is complete only in this source file, so it must be deleted here.
ConfigReader::~ConfigReader() { delete state_; }

void ConfigReader::SetIncludeLevel(int level) { state_->includeLevel = level; }

ConfigStatus ConfigReader::ReadConfig(const std::string& name) {
  State& s = *state_;
  const int level = s.includeLevel;
  ConfigStatus status;
  try {
    status = s.ReadFile(name);
  } catch (const std::bad_alloc&) {
    s.streams.err << "!strd Memory allocation error\n";
    status = ConfigStatus::kFatal;
  }
  // An exception leaves Include before its decrement, so the level is put back here.
  s.includeLevel = level;
  if (level <= 0) {  // the end of a top-level reading
    // Emptying the table makes the next ReadFile add the predefined symbols again.
    s.symbols.clear();
    s.branches.clear();
  }
  return status;
}

}  // namespace trawler
