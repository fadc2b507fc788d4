#include "html/tags.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <new>

#include "base/text.h"
#include "urls/location.h"
#include "urls/path.h"
#include "urls/url.h"

namespace trawler {
namespace {

struct TagEntry {
  std::string_view text;
  std::string_view firstAttribute;   // empty: none
  std::string_view secondAttribute;  // empty: none
  int kind;
};

// Searched in this order; the first entry that begins the tag text wins.
constexpr std::array<TagEntry, 22> kTagTable = {{
    {"A ", "HREF", "", TAG_LINK},
    {"A\t", "HREF", "", TAG_LINK},
    {"A\r", "HREF", "", TAG_LINK},
    {"A\n", "HREF", "", TAG_LINK},
    {"APPLET", "CODEBASE", "CODE", TAG_APPLET},
    {"/APPLET", "", "", TAG_APPLET_END},
    {"/A ", "", "", TAG_ANCHOR_END},
    {"/A\t", "", "", TAG_ANCHOR_END},
    {"/A\r", "", "", TAG_ANCHOR_END},
    {"/A\n", "", "", TAG_ANCHOR_END},
    {"/A>", "", "", TAG_ANCHOR_END},
    {"!--", "", "", TAG_COMMENT},
    {"--", "", "", TAG_COMMENT_END},
    {"SCRIPT", "", "", TAG_COMMENT},
    {"/SCRIPT", "", "", TAG_COMMENT_END},
    {"AREA", "HREF", "", TAG_LINK},
    {"BGSOUND", "SRC", "", TAG_SOUND},
    {"BODY", "BACKGROUND", "", TAG_BACKGROUND},
    {"FRAME", "SRC", "", TAG_LINK},
    {"IMG", "SRC", "", TAG_IMAGE},
    {"SOUND", "SRC", "", TAG_SOUND},
    {"EMBEND", "SRC", "", TAG_SOUND},
}};

// For each first character (upper case), the entries that begin with it, as
// a bit set over table positions.
constexpr std::array<uint32_t, 256> kEntriesByFirst = [] {
  std::array<uint32_t, 256> sets{};
  for (size_t i = 0; i < kTagTable.size(); ++i) sets[static_cast<unsigned char>(kTagTable[i].text[0])] |= 1u << i;
  return sets;
}();

// The same for the second character: every entry has two at least.
static_assert(std::ranges::all_of(kTagTable, [](const TagEntry& entry) { return entry.text.size() >= 2; }));
constexpr std::array<uint32_t, 256> kEntriesBySecond = [] {
  std::array<uint32_t, 256> sets{};
  for (size_t i = 0; i < kTagTable.size(); ++i) sets[static_cast<unsigned char>(kTagTable[i].text[1])] |= 1u << i;
  return sets;
}();

const TagEntry* FindEntry(std::string_view tagText) {
  if (tagText.size() < 2) return nullptr;
  // Lowest position first: the table's order decides.
  for (uint32_t set = kEntriesByFirst[static_cast<unsigned char>(AsciiUpper(tagText[0]))] &
                      kEntriesBySecond[static_cast<unsigned char>(AsciiUpper(tagText[1]))];
       set != 0; set &= set - 1) {
    const TagEntry& entry = kTagTable[static_cast<size_t>(std::countr_zero(set))];
    if (StartsWithNoCase(tagText, entry.text)) return &entry;
  }
  return nullptr;
}

bool EndsValue(char c) { return IsWhite(c) || c == '"' || c == '>'; }

// True when the attribute word at the start of `here` is `name`, in any
// letter case. The name must be the whole word: HREF does not take HREFLANG,
// nor SRC take SRCSET, whose values are no references (taking "LANG=en" as
// the link would also break the tag when it is rewritten).
bool IsAttribute(std::string_view here, std::string_view name) {
  if (!StartsWithNoCase(here, name)) return false;
  return here.size() == name.size() || EndsValue(here[name.size()]) || here[name.size()] == '=';
}

struct AttributeValue {
  size_t start = 0;
  std::optional<char> end;  // none: the value runs to the end of the text
  bool stopScan = false;    // nothing more to look for after this value
  size_t next = 0;          // where the scan goes on otherwise
};

// Takes the value of the attribute whose name ends at `pos`: every white
// space, "=" and quotation mark after the name is skipped, and the value runs
// up to the next white space, quotation mark or ">".
AttributeValue TakeValue(std::string_view text, size_t pos) {
  while (pos < text.size() && (IsWhite(text[pos]) || text[pos] == '=' || text[pos] == '"')) ++pos;
  AttributeValue value;
  value.start = pos;
  while (pos < text.size() && !EndsValue(text[pos])) ++pos;
  if (pos == text.size()) {
    value.stopScan = true;
    return value;
  }
  value.end = text[pos];
  value.next = pos + 1;
  value.stopScan = value.next >= text.size() || text[value.next] == '>';
  return value;
}

size_t ValueLength(std::string_view text, size_t start, const std::optional<char>& end) {
  // The value holds none of the characters that end a value, so the first
  // occurrence of its ending character is the one that ended it.
  return end ? text.find(*end, start) - start : text.size() - start;
}

// Finds the values of the entry's attributes in `tagText` and records them in `ref`.
void ScanAttributes(std::string_view text, const TagEntry& entry, TagRef& ref) {
  const bool hasSecond = !entry.secondAttribute.empty();
  size_t pos = entry.text.size();
  for (;;) {
    while (pos < text.size() && IsWhite(text[pos])) ++pos;
    std::string_view here = text.substr(pos);

    if (!ref.start && IsAttribute(here, entry.firstAttribute)) {
      AttributeValue value = TakeValue(text, pos + entry.firstAttribute.size());
      ref.start = value.start;
      ref.end = value.end;
      if (value.stopScan) return;
      pos = value.next;
      continue;
    }
    if (ref.start && !hasSecond) return;
    if (hasSecond && !ref.start2 && IsAttribute(here, entry.secondAttribute)) {
      AttributeValue value = TakeValue(text, pos + entry.secondAttribute.size());
      ref.start2 = value.start;
      ref.end2 = value.end;
      if (ref.start || value.stopScan) return;
      pos = value.next;
      continue;
    }
    // Any other word is passed over.
    while (pos < text.size() && !IsWhite(text[pos]) && text[pos] != '>') ++pos;
    if (pos >= text.size() || text[pos] == '>') return;
  }
}

std::optional<std::string> NonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The reference that the recorded values give.
std::optional<std::string> ReferenceOf(std::string_view text, const TagRef& ref) {
  std::string_view first;
  if (ref.start) first = text.substr(*ref.start, ValueLength(text, *ref.start, ref.end));
  if (!ref.start2) {
    if (!ref.start) return std::nullopt;
    return NonEmpty(std::string(first));
  }
  std::string_view second = text.substr(*ref.start2, ValueLength(text, *ref.start2, ref.end2));
  std::string combined(first);
  if (!first.empty() && !first.ends_with('/') && !second.starts_with('/')) combined += '/';
  combined += second;
  return NonEmpty(std::move(combined));
}

// Cuts a fragment; a query written after the fragment is kept.
void CutFragment(std::string& path) {
  size_t hash = path.find('#');
  if (hash == std::string::npos) return;
  size_t query = path.find('?', hash + 1);
  std::string kept = query == std::string::npos ? std::string() : path.substr(query);
  path.resize(hash);
  path += kept;
}

// Resolves a path that does not begin with "/" against the current
// document's path. Only the part of the current path before its query counts:
// a "/" inside a query names no directory.
std::string ResolveRelative(std::string_view relative, std::string_view currentPath) {
  std::string_view base = currentPath.substr(0, currentPath.find('?'));
  size_t queryAt = relative.find('?');
  std::string_view query = queryAt == std::string_view::npos ? std::string_view() : relative.substr(queryAt);
  relative = relative.substr(0, queryAt);

  std::string path;
  if (!base.starts_with('/')) path = "/";
  path += base;
  if (relative.empty() && !query.empty()) {
    // A query alone goes to the current document itself.
    path += query;
    return path;
  }
  size_t slash = path.rfind('/');
  path.resize(slash + 1);
  path += relative;
  SimplifyPath(path);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  path += query;
  return path;
}

}  // namespace

RecognizedTag RecognizeTag(std::string_view tagText, ScanState& state, const PageOptions& options) {
  RecognizedTag result;
  const TagEntry* entry = FindEntry(tagText);
  if (!entry) return result;
  if (state.tagState == TAG_COMMENT && entry->kind != TAG_COMMENT_END) return result;

  state.tagState = entry->kind;

  switch (entry->kind) {
    case TAG_IMAGE:
      if (options.noImages) {
        result.patchTag = true;
        return result;
      }
      break;
    case TAG_SOUND:
      if (options.noSounds) {
        result.patchTag = true;
        return result;
      }
      break;
    case TAG_APPLET:
      if (options.noApplets) {
        result.patchTag = true;
        state.appletKept = true;
        return result;
      }
      break;
    case TAG_APPLET_END: result.patchTag = state.appletKept; return result;
    case TAG_ANCHOR_END: result.patchTag = state.anchorKept; return result;
    case TAG_COMMENT: return result;
    case TAG_COMMENT_END: state.tagState = TAG_NONE; return result;
    default: break;
  }

  result.ref.tagKind = entry->kind;
  if (options.modern && !options.removeTags && entry->kind != TAG_APPLET) return result;
  ScanAttributes(tagText, *entry, result.ref);
  result.reference = ReferenceOf(tagText, result.ref);
  return result;
}

std::optional<ResolvedReference> ResolveReference(std::string_view reference, const Node& current, bool fixsl,
                                                  std::ostream& warnings) {
  // A reference is a C-style text, as the URL parser reads it: a NUL byte ends it.
  reference = reference.substr(0, reference.find('\0'));

  UrlParts parts;
  const UrlParse parsed = ParseUrl(reference, parts, warnings);
  if (parsed == UrlParse::kOtherScheme) return std::nullopt;

  ResolvedReference resolved;
  std::string path;
  if (parsed == UrlParse::kAbsolute) {
    resolved.scheme = parts.scheme;
    resolved.host = std::move(parts.host);
    resolved.port = parts.port;
    path = std::move(parts.path);
  } else {
    resolved.scheme = current.scheme;
    resolved.host = current.host;
    resolved.port = current.port;
    path = std::string(reference);
  }

  CutFragment(path);
  // Absolute paths are used as written, without simplification.
  if (!path.starts_with('/')) path = ResolveRelative(path, current.path);
  if (fixsl) AppendSlashWithoutExtension(path);
  resolved.path = std::move(path);
  return resolved;
}

std::optional<ResolvedReference> ResolveModernReference(std::string_view reference, const Node& current,
                                                        std::string_view baseUrl, bool fixsl) {
  reference = reference.substr(0, reference.find('\0'));
  if (reference.empty() || reference.front() == '#') return std::nullopt;
  std::ostream& noWarnings = DiscardStream();
  UrlParts base;
  const bool ownBase = !baseUrl.empty() && ParseUrl(baseUrl, base, noWarnings) == UrlParse::kAbsolute;
  ResolvedLocation target = ownBase
                                ? ResolveLocation(reference, base.scheme, base.host, base.port, base.path)
                                : ResolveLocation(reference, current.scheme, current.host, current.port, current.path);
  if (target.refusal != LocationRefusal::kNone) return std::nullopt;
  if (fixsl) AppendSlashWithoutExtension(target.path);
  return ResolvedReference{target.scheme, std::move(target.host), target.port, std::move(target.path)};
}

}  // namespace trawler
