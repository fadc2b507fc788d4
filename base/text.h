// Small text helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace trawler {

// White space as the configuration and META formats know it: bytes 9 to 13 and 32.
constexpr bool IsWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }
// The white space of today's HTML: space, tab, line feed, form feed, carriage return.
constexpr bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit, either case; -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  const char lower = AsciiLower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}
constexpr bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// Reads a decimal integer the way atoi does: leading white space, an optional
// sign, digits up to the first other character; no digits give 0. Saturates
// instead of overflowing.
int64_t ParseLeadingInt(std::string_view text);

// ParseLeadingInt clamped to the signed 32-bit range.
int32_t ParseLeadingInt32(std::string_view text);

// A stream that drops what is written to it, for warnings nobody reads. Made
// once: building a stream costs a locale look-up.
std::ostream& DiscardStream();

// Appends the UTF-8 bytes of a code point (a valid one: not a surrogate, at most 0x10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The texts one after another.
std::string Concat(std::initializer_list<std::string_view> parts);

// Inline: tag, attribute and list matching call these for every word of a page.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string ToUpperAscii(std::string_view text);

// Position of the first occurrence of `pattern` in `text` ignoring letter
// case, or std::string::npos.
size_t FindNoCase(std::string_view text, std::string_view pattern);

std::string_view SkipWhite(std::string_view text);
// The text without spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text);
// Appends "%XX" for `byte`, the hex digits in upper case.
void AppendPercentEscape(std::string& out, unsigned char byte);
std::string_view TrimTrailingWhite(std::string_view text);
// The first word (run of non-white characters) of `text`, after leading white space.
std::string_view FirstWord(std::string_view text);

}  // namespace trawler
