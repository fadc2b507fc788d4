/*
 * Turns the text after a keyword into numbers or strings. The string readers pick words as views
 * into the argument, then hand them to one store step that copies the word, warns about a repeat
 * and replaces the old value.
 */
#include "config/arguments.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace trawler {

int32_t ReadNumber(std::string_view argument) { return std::max<int32_t>(0, ParseLeadingInt32(argument)); }

int64_t ReadNumber64(std::string_view argument) { return std::max<int64_t>(0, ParseLeadingInt(argument)); }

int64_t KilobytesToBytes(int64_t kilobytes) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The limit is tested before multiplying, because signed overflow is undefined; a value up to
  // the rounded-down quotient still fits after the product.
  return kilobytes > kMax / 1024 ? kMax : kilobytes * 1024;
}

namespace {

ConfigStatus StringRequired(int line, std::ostream& err) {
  err << "! String required at line " << line << "\n";
  return ConfigStatus::kFatal;
}

void Store(std::optional<std::string>& member, std::string_view value, int line, std::ostream& err) {
  if (member) err << "! String is already defined at line " << line << "\n";
  member = std::string(value);
}

}  // namespace

ConfigStatus ReadString(std::optional<std::string>& member, std::string_view argument, int line, std::ostream& err) {
  std::string_view word = FirstWord(argument);
  if (word.empty()) return StringRequired(line, err);
  Store(member, word, line, err);
  return ConfigStatus::kOk;
}

ConfigStatus ReadTwoStrings(std::optional<std::string>& first, std::optional<std::string>& second,
                            std::string_view argument, int line, std::ostream& err) {
  std::string_view rest = SkipWhite(argument);
  std::string_view word = FirstWord(rest);
  if (word.empty()) return StringRequired(line, err);
  Store(first, word, line, err);
  rest = SkipWhite(rest.substr(word.size()));
  // `first` is already stored here, so a lone word leaves it set although the result is kFatal.
  if (rest.empty()) return StringRequired(line, err);
  Store(second, rest, line, err);
  return ConfigStatus::kOk;
}

}  // namespace trawler
