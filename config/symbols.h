// The configuration's symbol table and the $(NAME) expansion.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/limits.h"

namespace trawler {

struct Def {
  std::string name;   // case-sensitive
  std::string value;  // never absent; "1" when defined without a value
};

// Symbols in definition order, looked up by exact name in O(1) on average.
class SymbolTable {
 public:
  // Appends a symbol. Lookup keeps answering with the first of a name.
  void Add(std::string name, std::string value);
  // The value of the first symbol named exactly `name`, or nullptr.
  const std::string* Find(std::string_view name) const;
  // The thirteen symbols every top-level reading starts with.
  void AddPredefined(std::string_view localHost);

  bool empty() const { return defs_.empty(); }
  void clear();
  const std::vector<Def>& defs() const { return defs_; }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<Def> defs_;
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> firstByName_;
};

// Replaces each $(NAME) of `line` by the symbol's value. A name ends at ")", a
// blank or the end of the line; that ")" or blank is consumed. An undefined
// name is written back as "$(NAME)" with a warning on `err` naming
// `lineNumber`. Values are not scanned again. The result is cut to
// kExpandedLineMax characters.
std::string ExpandLine(std::string_view line, const SymbolTable& symbols, int lineNumber, std::ostream& err);

}  // namespace trawler
