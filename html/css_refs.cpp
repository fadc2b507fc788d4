#include "html/css_refs.h"

#include <array>
#include <cstdint>

#include "base/text.h"

namespace trawler {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
constexpr bool IsCssWhite(char c) { return c == ' ' || c == '\t' || IsNewline(c); }
constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// Bytes that continue a name: letters, digits, "-", "_" and everything
// beyond ASCII (a NUL byte reads as U+FFFD, so it counts too).
constexpr bool IsNameByte(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '_' || c == '\0' || static_cast<unsigned char>(c) >= 0x80;
}

// "\" followed by the byte at `next` (or by the end) starts an escape.
bool StartsEscape(std::string_view css, size_t next) { return next >= css.size() || !IsNewline(css[next]); }

// A CR LF pair is one line end.
size_t WhiteLength(std::string_view css, size_t at) {
  return css[at] == '\r' && at + 1 < css.size() && css[at + 1] == '\n' ? 2 : 1;
}

size_t SkipWhite(std::string_view css, size_t at) {
  while (at < css.size() && IsCssWhite(css[at])) ++at;
  return at;
}

class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) members_[static_cast<unsigned char>(c)] = true;
  }
  constexpr ByteSet With(unsigned char first, unsigned char last) const {
    ByteSet set = *this;
    for (unsigned c = first; c <= last; ++c) set.members_[c] = true;
    return set;
  }
  // The first position from `from` on holding a member, or kNone.
  size_t FindIn(std::string_view text, size_t from) const {
    for (; from < text.size(); ++from)
      if (members_[static_cast<unsigned char>(text[from])]) return from;
    return kNone;
  }

 private:
  std::array<bool, 256> members_{};
};

using namespace std::string_view_literals;

// Where something that matters may begin outside strings and comments.
constexpr ByteSet kTokenStarts("uU@/\"'\\"sv);
constexpr ByteSet kDoubleQuotedStops("\"\\\n\r\f\0"sv);
constexpr ByteSet kSingleQuotedStops("'\\\n\r\f\0"sv);
// Everything that ends or spoils a run of plain bytes in an unquoted url( )
// body: ")", white space, "\", NUL, and what makes the url bad (quotes, "("
// and the non-printable bytes).
constexpr ByteSet kUrlStops = ByteSet(") \t\n\r\f\\\0\"'(\x0B\x7F"sv).With(0x01, 0x08).With(0x0E, 0x1F);
constexpr ByteSet kBadUrlStops(")\\"sv);

void AppendCodePoint(std::string& out, char32_t c) {
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  AppendUtf8(out, c);
}

// Bytes beyond ASCII are copied as they are, so a multi-byte character
// escaped as "\é" comes out whole: its first byte here, the rest as plain bytes.
void AppendByte(std::string& out, char c) {
  if (c == '\0')
    AppendCodePoint(out, kReplacementCharacter);
  else
    out += c;
}

// Reads the escape whose "\" stands just before `at`; `out`, when given,
// gets the character. Returns the position after the escape. An escape cut
// off by the end stands for U+FFFD.
size_t ConsumeEscape(std::string_view css, size_t at, std::string* out) {
  if (at == css.size()) {
    if (out) AppendCodePoint(*out, kReplacementCharacter);
    return at;
  }
  if (!IsHexDigit(css[at])) {
    if (out) AppendByte(*out, css[at]);
    return at + 1;
  }
  uint32_t value = 0;
  size_t end = at;
  while (end < css.size() && end - at < 6 && IsHexDigit(css[end]))
    value = value * 16 + uint32_t(HexDigitValue(css[end++]));
  if (end < css.size() && IsCssWhite(css[end])) end += WhiteLength(css, end);
  if (out) AppendCodePoint(*out, value);
  return end;
}

struct Scanned {
  size_t valueEnd = 0;  // where the value as written ends
  size_t next = 0;      // where scanning goes on
  bool bad = false;     // no value: a string cut by a line end, or a bad url
};

// Reads a string whose opening quote stands just before `at`. A line end
// makes it bad and is left for the caller; the end of the text closes it.
Scanned ConsumeString(std::string_view css, size_t at, char quote, std::string* out) {
  const ByteSet& stops = quote == '"' ? kDoubleQuotedStops : kSingleQuotedStops;
  for (;;) {
    const size_t stop = stops.FindIn(css, at);
    if (stop == kNone) {
      if (out) out->append(css.substr(at));
      return {css.size(), css.size(), false};
    }
    if (out) out->append(css.substr(at, stop - at));
    const char c = css[stop];
    if (c == quote) return {stop, stop + 1, false};
    if (IsNewline(c)) return {stop, stop, true};
    if (c == '\0') {
      if (out) AppendByte(*out, c);
      at = stop + 1;
      continue;
    }
    // A backslash: a line end after it is removed with it, and one at the
    // very end is dropped.
    const size_t next = stop + 1;
    if (next == css.size())
      at = next;
    else if (IsNewline(css[next]))
      at = next + WhiteLength(css, next);
    else
      at = ConsumeEscape(css, next, out);
  }
}

size_t SkipBadUrlRemnants(std::string_view css, size_t at) {
  for (;;) {
    const size_t stop = kBadUrlStops.FindIn(css, at);
    if (stop == kNone) return css.size();
    if (css[stop] == ')') return stop + 1;
    at = StartsEscape(css, stop + 1) ? ConsumeEscape(css, stop + 1, nullptr) : stop + 1;
  }
}

// Reads an unquoted url( ) body that starts at `at`, after the white space
// that follows "url(".
Scanned ConsumeUrlBody(std::string_view css, size_t at, std::string& out) {
  for (;;) {
    const size_t stop = kUrlStops.FindIn(css, at);
    if (stop == kNone) {
      out.append(css.substr(at));
      return {css.size(), css.size(), false};
    }
    out.append(css.substr(at, stop - at));
    const char c = css[stop];
    if (c == ')') return {stop, stop + 1, false};
    if (c == '\0') {
      AppendByte(out, c);
      at = stop + 1;
    } else if (IsCssWhite(c)) {
      const size_t after = SkipWhite(css, stop);
      if (after == css.size()) return {stop, after, false};
      if (css[after] == ')') return {stop, after + 1, false};
      return {stop, SkipBadUrlRemnants(css, after), true};
    } else if (c == '\\' && StartsEscape(css, stop + 1)) {
      at = ConsumeEscape(css, stop + 1, &out);
    } else {
      return {stop, SkipBadUrlRemnants(css, stop + 1), true};
    }
  }
}

// Reads what follows "url(" at `at`: a quoted or an unquoted value. Its
// reference goes to `refs` when given. Returns where scanning goes on.
size_t ConsumeUrl(std::string_view css, size_t at, bool import, std::vector<CssReference>* refs) {
  at = SkipWhite(css, at);
  std::string url;
  Scanned scanned;
  char quote = 0;
  if (at < css.size() && (css[at] == '"' || css[at] == '\'')) {
    quote = css[at++];
    scanned = ConsumeString(css, at, quote, &url);
  } else {
    scanned = ConsumeUrlBody(css, at, url);
  }
  if (refs && !scanned.bad && !url.empty()) refs->push_back({at, scanned.valueEnd, quote, import, std::move(url)});
  return scanned.next;
}

size_t SkipComment(std::string_view css, size_t at) {
  const size_t close = css.find("*/", at);
  return close == kNone ? css.size() : close + 2;
}

size_t SkipWhiteAndComments(std::string_view css, size_t at) {
  for (;;) {
    at = SkipWhite(css, at);
    if (at + 1 >= css.size() || css[at] != '/' || css[at + 1] != '*') return at;
    at = SkipComment(css, at + 2);
  }
}

bool IsUrlFunctionAt(std::string_view css, size_t at) {
  return css.size() - at >= 4 && EqualsNoCase(css.substr(at, 4), "url(");
}

// Whether the "url(" at `at` is a name of its own rather than the end of a
// longer one ("myurl(", "-webkit-url(", "#url(", "@url(", "1url(", "\41 url(").
// `afterEscape` is where the last escape outside strings ended.
bool StartsName(std::string_view css, size_t at, size_t afterEscape) {
  if (at == 0) return true;
  if (at == afterEscape) return false;
  const char before = css[at - 1];
  if (before == '#' || before == '@') return false;
  if (!IsNameByte(before)) return true;
  // "<!--" is a token of its own, unless its "<" was escaped.
  return before == '-' && at >= 4 && css.substr(at - 4, 4) == "<!--" && afterEscape != at - 3;
}

// Whether the at-keyword at `at` (on its "@") is exactly `name`; `end` is set
// to the position after it.
bool IsAtKeyword(std::string_view css, size_t at, std::string_view name, size_t& end) {
  end = at + 1 + name.size();
  if (end > css.size() || !EqualsNoCase(css.substr(at + 1, name.size()), name)) return false;
  return end == css.size() || !(IsNameByte(css[end]) || (css[end] == '\\' && StartsEscape(css, end + 1)));
}

// Reads the target of an @import or @namespace rule when one follows at
// `at`: a string or url(...), after white space and comments. Only an
// import's target is a reference. Returns where scanning goes on.
size_t ConsumeAtRuleTarget(std::string_view css, size_t at, bool import, std::vector<CssReference>& refs) {
  at = SkipWhiteAndComments(css, at);
  if (!import && at < css.size() && !IsUrlFunctionAt(css, at)) {
    // An @namespace rule may name a prefix first.
    size_t name = at;
    for (;;) {
      if (name < css.size() && IsNameByte(css[name]))
        ++name;
      else if (name < css.size() && css[name] == '\\' && StartsEscape(css, name + 1))
        name = ConsumeEscape(css, name + 1, nullptr);
      else
        break;
    }
    if (name > at) at = SkipWhiteAndComments(css, name);
  }
  if (at == css.size()) return at;
  std::vector<CssReference>* target = import ? &refs : nullptr;
  if (css[at] == '"' || css[at] == '\'') {
    const char quote = css[at];
    std::string url;
    const Scanned scanned = ConsumeString(css, at + 1, quote, target ? &url : nullptr);
    if (target && !scanned.bad && !url.empty())
      target->push_back({at + 1, scanned.valueEnd, quote, true, std::move(url)});
    return scanned.next;
  }
  if (IsUrlFunctionAt(css, at)) return ConsumeUrl(css, at + 4, import, target);
  return at;
}

}  // namespace

std::vector<CssReference> FindCssReferences(std::string_view css) {
  std::vector<CssReference> refs;
  size_t afterEscape = kNone;
  size_t at = 0;
  while ((at = kTokenStarts.FindIn(css, at)) != kNone) {
    const char c = css[at];
    size_t end = 0;
    switch (c) {
      case '/': at = at + 1 < css.size() && css[at + 1] == '*' ? SkipComment(css, at + 2) : at + 1; break;
      case '"':
      case '\'': at = ConsumeString(css, at + 1, c, nullptr).next; break;
      case '\\':
        // An escape continues a name, which "url(" right after it then
        // belongs to.
        if (StartsEscape(css, at + 1))
          at = afterEscape = ConsumeEscape(css, at + 1, nullptr);
        else
          ++at;
        break;
      case '@':
        if (IsAtKeyword(css, at, "import", end))
          at = ConsumeAtRuleTarget(css, end, true, refs);
        else if (IsAtKeyword(css, at, "namespace", end))
          at = ConsumeAtRuleTarget(css, end, false, refs);
        else
          ++at;
        break;
      default:  // 'u' or 'U'
        if (IsUrlFunctionAt(css, at) && StartsName(css, at, afterEscape))
          at = ConsumeUrl(css, at + 4, false, &refs);
        else
          ++at;
    }
  }
  return refs;
}

std::string CssValue(std::string_view url, char quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\0') {
      out += "%00";
    } else if (IsNewline(c) || (quote == 0 && (byte < 0x20 || byte == 0x7F))) {
      // A hex escape; its closing blank keeps a hex digit after it apart.
      out += '\\';
      if (byte >= 0x10) out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      out += ' ';
    } else {
      const bool escape =
          c == '\\' || (quote != 0 ? c == quote : c == ' ' || c == '"' || c == '\'' || c == '(' || c == ')');
      if (escape) out += '\\';
      out += c;
    }
  }
  return out;
}

std::string RewriteCss(std::string_view css, const CssReplacer& replace) {
  std::string out;
  out.reserve(css.size());
  size_t copied = 0;
  for (const CssReference& ref : FindCssReferences(css)) {
    const std::optional<std::string> value = replace(ref);
    if (!value || *value == ref.url) continue;
    out.append(css.substr(copied, ref.start - copied));
    out += CssValue(*value, ref.quote);
    copied = ref.end;
  }
  out.append(css.substr(copied));
  return out;
}

}  // namespace trawler
