/*
 * Parses, trims, searches and builds text byte by byte, with letter case handled for ASCII only
 * and no locale consulted. The functions keep no state between calls, apart from the one stream
 * DiscardStream shares. The trimming functions copy nothing: they return views into the caller's
 * bytes, valid only as long as those bytes are.
 */
#include "base/text.h"

#include <limits>

namespace trawler {

int64_t ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // With value at most kLimit, value * 10 + 9 still fits in 64 bits, so the test before each
  // multiplication rules out overflow.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 9;
  int64_t value = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    if (value > kLimit) {
      value = std::numeric_limits<int64_t>::max();
      while (i < text.size() && IsAsciiDigit(text[i])) ++i;
      break;
    }
    value = value * 10 + (text[i] - '0');
  }
  // Saturation stops at the positive maximum, whose negation fits, so the minus sign cannot
  // overflow.
  return negative ? -value : value;
}

int32_t ParseLeadingInt32(std::string_view text) {
  // A number too long for 64 bits comes back saturated, still outside the 32-bit range, so the
  // clamps below catch it.
  int64_t v = ParseLeadingInt(text);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::ostream& DiscardStream() {
  // Without a buffer the stream starts in a failed state, so insertions do nothing.
  static std::ostream discard(nullptr);
  return discard;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

size_t FindNoCase(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  if (pattern.size() > text.size()) return std::string::npos;
  const char first = pattern[0];
  // Cannot wrap below zero, since a longer pattern has already returned.
  const size_t last = text.size() - pattern.size();
  // Only letters have two cases, so any other first byte must match exactly.
  if (!IsAsciiLetter(first)) {  // a separator: memchr finds the candidates
    for (size_t i = text.find(first); i != std::string_view::npos && i <= last; i = text.find(first, i + 1))
      if (EqualsNoCase(text.substr(i, pattern.size()), pattern)) return i;
    return std::string::npos;
  }
  for (size_t i = 0; i <= last; ++i)
    if (AsciiLower(text[i]) == AsciiLower(first) && EqualsNoCase(text.substr(i, pattern.size()), pattern)) return i;
  return std::string::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The unsigned parameter keeps both table indexes within 0 to 15; 0x2F gives "%2F".
void AppendPercentEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

std::string_view SkipWhite(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  return text.substr(i);
}

std::string_view TrimTrailingWhite(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsWhite(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string_view FirstWord(std::string_view text) {
  // Text that is empty or all white leaves nothing here, and the result is empty.
  text = SkipWhite(text);
  size_t n = 0;
  while (n < text.size() && !IsWhite(text[n])) ++n;
  return text.substr(0, n);
}

}  // namespace trawler
