/*
 * Keeps the configuration's symbols in a vector in definition order, beside a hash index from each
 * name to the position of its first entry, and expands $(NAME) references with them. Find goes
 * through the index into the vector, so the two must grow and be cleared together. ExpandLine only
 * reads the table, so a line sees just the symbols added before its expansion.
 */
#include "config/symbols.h"

#include <algorithm>

#include "base/text.h"

namespace trawler {

void SymbolTable::Add(std::string name, std::string value) {
  // Must run before the push_back: defs_.size() is still the new entry's index, and name is copied
  // here before it is moved away.
  firstByName_.emplace(name, defs_.size());  // keeps an earlier entry of the name
  defs_.push_back(Def{std::move(name), std::move(value)});
}

const std::string* SymbolTable::Find(std::string_view name) const {
  auto it = firstByName_.find(name);
  return it == firstByName_.end() ? nullptr : &defs_[it->second].value;
}

void SymbolTable::AddPredefined(std::string_view localHost) {
  localHost = localHost.substr(0, std::min(localHost.find('\0'), kLocalHostMax));
  Add("OS", "OS/2");
  Add("__OS2__", "1");
  Add("SEM", ";");
  Add("VER", "Trawler/2 1.5");
  Add("URL", "%u");
  Add("LFILE", "%l");
  Add("TIME", "%t");
  Add("HOST", "%h");
  Add("DEPTH", "%d");
  Add("PARENT", "%p");
  Add("RFILE", "%r");
  Add("UHTP", "URL http://");
  Add("LHOST", std::string(localHost));
}

void SymbolTable::clear() {
  defs_.clear();
  firstByName_.clear();
}

namespace {

// Appends as much of `text` as still fits below the expansion limit.
void AppendBounded(std::string& out, std::string_view text) {
  if (out.size() < kExpandedLineMax) out.append(text.substr(0, kExpandedLineMax - out.size()));
}

}  // namespace

std::string ExpandLine(std::string_view line, const SymbolTable& symbols, int lineNumber, std::ostream& err) {
  if (line.find("$(") == std::string_view::npos) return std::string(line);
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '$' || i + 1 >= line.size() || line[i + 1] != '(') {
      AppendBounded(out, line.substr(i, 1));
      ++i;
      continue;
    }
    const size_t start = i + 2;
    size_t end = start;
    while (end < line.size() && line[end] != ')' && !IsWhite(line[end])) ++end;
    const std::string_view name = line.substr(start, end - start);
    // With A defined as 1, "x$(A B)" becomes "x1B)": the blank is dropped and scanning resumes at
    // "B".
    i = end < line.size() ? end + 1 : end;  // the ")" or blank that ended the name is consumed
    if (const std::string* value = symbols.Find(name)) {
      AppendBounded(out, *value);
    } else {
      AppendBounded(out, "$(");
      AppendBounded(out, name);
      AppendBounded(out, ")");
      err << "Warning: Undefined variable $(" << name << ") [" << lineNumber << "]\n";
    }
  }
  return out;
}

}  // namespace trawler
