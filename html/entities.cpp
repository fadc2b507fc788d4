#include "html/entities.h"

#include "base/limits.h"
#include "base/text.h"

namespace trawler {
namespace {

// The code point a reference starting at text[0] == '&' stands for, with the
// reference's length; 0 when it is none this decoder knows or it is above
// `highest`.
char32_t Decode(std::string_view text, size_t& length, char32_t highest) {
  size_t semicolon = text.find(';');
  if (semicolon > kMaxCharacterReference) return 0;  // npos too: no semicolon
  std::string_view name = text.substr(1, semicolon - 1);
  length = semicolon + 1;
  static constexpr struct {
    std::string_view name;
    char c;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& named : kNamed)
    if (name == named.name) return static_cast<char32_t>(named.c);
  if (name.size() < 2 || name[0] != '#') return 0;
  bool hex = name[1] == 'x' || name[1] == 'X';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  char32_t value = 0;
  for (char d : digits) {
    const int digit = hex ? HexDigitValue(d) : IsAsciiDigit(d) ? d - '0' : -1;
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (value > highest) return 0;
  }
  // Control characters stay written as references: a line end or a tab in a
  // URL would split request lines and META lines.
  if (value < 32 || value == 127 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return value;
}

std::string DecodeUpTo(std::string_view text, char32_t highest) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', i)) {
    out.append(text.substr(i, amp - i));
    size_t length = 0;
    if (char32_t c = Decode(text.substr(amp), length, highest)) {
      AppendUtf8(out, c);
      i = amp + length;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string DecodeCharacterReferences(std::string_view text) { return DecodeUpTo(text, 126); }

std::string DecodeCharacterReferencesToUtf8(std::string_view text) { return DecodeUpTo(text, 0x10FFFF); }

}  // namespace trawler
