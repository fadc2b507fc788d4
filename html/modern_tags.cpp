#include "html/modern_tags.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/kinds.h"
#include "base/text.h"

namespace trawler {
namespace {

enum class Relation { kLink, kRequisite, kIcon };

// What the words of a rel attribute make a link: a requisite of its page, and
// of those an image (an icon) unless a word names another kind.
Relation RelationOf(std::string_view rel) {
  static constexpr std::string_view kIcons[] = {"icon", "apple-touch-icon", "mask-icon"};
  static constexpr std::string_view kOthers[] = {"stylesheet", "preload", "prefetch", "modulepreload", "manifest"};
  bool icon = false, other = false;
  size_t pos = 0;
  while (pos < rel.size()) {
    while (pos < rel.size() && IsHtmlSpace(rel[pos])) ++pos;
    size_t end = pos;
    while (end < rel.size() && !IsHtmlSpace(rel[end])) ++end;
    const std::string_view word = rel.substr(pos, end - pos);
    for (std::string_view relation : kIcons) icon = icon || EqualsNoCase(word, relation);
    for (std::string_view relation : kOthers) other = other || EqualsNoCase(word, relation);
    pos = end;
  }
  return other ? Relation::kRequisite : icon ? Relation::kIcon : Relation::kLink;
}

std::string_view ValueOf(std::string_view tagText, const TagAttribute* attribute) {
  if (!attribute || !attribute->hasValue) return {};
  return tagText.substr(attribute->valueStart, attribute->valueEnd - attribute->valueStart);
}

struct Wanted {
  std::string_view tag, attribute;
  ValueSyntax syntax;
  ReferenceRole role;
  int tagKind;
};

// The attributes read for today's tags. LINK's role and INPUT's and META's
// conditions are settled in FindModernReferences.
constexpr Wanted kWanted[] = {
    // The legacy table's own tags, read here with quoted values of both kinds.
    {"a", "href", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"area", "href", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"frame", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"img", "src", ValueSyntax::kUrl, ReferenceRole::kRequisite, TAG_IMAGE},
    {"body", "background", ValueSyntax::kUrl, ReferenceRole::kRequisite, TAG_BACKGROUND},
    {"bgsound", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_SOUND},
    {"sound", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_SOUND},
    // Today's tags.
    {"link", "href", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"script", "src", ValueSyntax::kUrl, ReferenceRole::kRequisite, TAG_LINK},
    {"iframe", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"video", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_SOUND},
    {"video", "poster", ValueSyntax::kUrl, ReferenceRole::kRequisite, TAG_IMAGE},
    {"audio", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_SOUND},
    {"source", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_SOUND},
    {"source", "srcset", ValueSyntax::kSrcset, ReferenceRole::kRequisite, TAG_IMAGE},
    {"track", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"embed", "src", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"object", "data", ValueSyntax::kUrl, ReferenceRole::kLink, TAG_LINK},
    {"input", "src", ValueSyntax::kUrl, ReferenceRole::kRequisite, TAG_IMAGE},
    {"img", "srcset", ValueSyntax::kSrcset, ReferenceRole::kRequisite, TAG_IMAGE},
    {"meta", "content", ValueSyntax::kRefresh, ReferenceRole::kLink, TAG_LINK},
    {"base", "href", ValueSyntax::kUrl, ReferenceRole::kBase, TAG_LINK},
};

// The entries of kWanted, and <style>, as bit sets over their positions: by
// the length of the tag name, and by its first letter (lower case).
constexpr size_t kStyleBit = std::size(kWanted);
static_assert(kStyleBit < 32);
constexpr std::string_view WantedTag(size_t i) { return i == kStyleBit ? "style" : kWanted[i].tag; }
constexpr size_t kLongestWantedTag = 7;
static_assert(std::ranges::all_of(kWanted, [](const Wanted& w) {
  return !w.tag.empty() && w.tag.size() <= kLongestWantedTag && AsciiLower(w.tag[0]) == w.tag[0];
}));
constexpr std::array<uint32_t, kLongestWantedTag + 1> kWantedByLength = [] {
  std::array<uint32_t, kLongestWantedTag + 1> sets{};
  for (size_t i = 0; i <= kStyleBit; ++i) sets[WantedTag(i).size()] |= 1u << i;
  return sets;
}();
constexpr std::array<uint32_t, 256> kWantedByFirst = [] {
  std::array<uint32_t, 256> sets{};
  for (size_t i = 0; i <= kStyleBit; ++i) sets[static_cast<unsigned char>(WantedTag(i)[0])] |= 1u << i;
  return sets;
}();

}  // namespace

std::string_view TagName(std::string_view tagText) {
  size_t end = 0;
  while (end < tagText.size() && !IsHtmlSpace(tagText[end]) && tagText[end] != '/' && tagText[end] != '>') ++end;
  return tagText.substr(0, end);
}

std::vector<TagAttribute> ParseTagAttributes(std::string_view text) {
  std::vector<TagAttribute> attributes;
  ParseTagAttributes(text, attributes);
  return attributes;
}

void ParseTagAttributes(std::string_view text, std::vector<TagAttribute>& attributes) {
  attributes.clear();
  size_t pos = TagName(text).size();
  while (pos < text.size()) {
    while (pos < text.size() && (IsHtmlSpace(text[pos]) || text[pos] == '/')) ++pos;
    if (pos >= text.size() || text[pos] == '>') break;
    // A name runs to white space, "/", ">" or "="; a leading "=" belongs to it.
    const size_t nameStart = pos++;
    while (pos < text.size() && !IsHtmlSpace(text[pos]) && text[pos] != '/' && text[pos] != '>' && text[pos] != '=')
      ++pos;
    TagAttribute attribute;
    attribute.name = text.substr(nameStart, pos - nameStart);
    size_t after = pos;
    while (after < text.size() && IsHtmlSpace(text[after])) ++after;
    if (after < text.size() && text[after] == '=') {
      pos = after + 1;
      while (pos < text.size() && IsHtmlSpace(text[pos])) ++pos;
      attribute.hasValue = true;
      if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
        const char quote = text[pos++];
        const size_t close = std::min(text.find(quote, pos), text.size());
        attribute.valueStart = pos;
        attribute.valueEnd = close;
        pos = close + 1;
      } else {
        attribute.valueStart = pos;
        while (pos < text.size() && !IsHtmlSpace(text[pos]) && text[pos] != '>') ++pos;
        attribute.valueEnd = pos;
      }
    }
    attributes.push_back(attribute);
  }
}

const TagAttribute* FindAttribute(const std::vector<TagAttribute>& attributes, std::string_view name) {
  for (const TagAttribute& attribute : attributes)
    if (EqualsNoCase(attribute.name, name)) return &attribute;
  return nullptr;
}

std::vector<ReferenceValue> FindModernReferences(std::string_view tagText, bool legacyTag) {
  std::vector<ReferenceValue> found;
  std::vector<TagAttribute> attributes;
  FindModernReferences(tagText, legacyTag, found, attributes);
  return found;
}

void FindModernReferences(std::string_view tagText, bool legacyTag, std::vector<ReferenceValue>& found,
                          std::vector<TagAttribute>& attributes) {
  found.clear();
  const std::string_view name = TagName(tagText);
  if (name.empty() || name.front() == '/' || name.front() == '!') return;
  ParseTagAttributes(tagText, attributes);
  auto add = [&](const TagAttribute* attribute, ValueSyntax syntax, ReferenceRole role, int tagKind) {
    if (!attribute || !attribute->hasValue || attribute->valueStart == attribute->valueEnd) return;
    found.push_back({attribute->valueStart, attribute->valueEnd, syntax, role, tagKind});
  };
  for (const Wanted& wanted : kWanted) {
    if (!EqualsNoCase(name, wanted.tag)) continue;
    // When the legacy table read the tag (under REMOVE), only srcset is ours.
    if (legacyTag && wanted.syntax != ValueSyntax::kSrcset) continue;
    ReferenceRole role = wanted.role;
    int tagKind = wanted.tagKind;
    if (wanted.tag == "link") {
      const Relation relation = RelationOf(ValueOf(tagText, FindAttribute(attributes, "rel")));
      if (relation != Relation::kLink) role = ReferenceRole::kRequisite;
      if (relation == Relation::kIcon) tagKind = TAG_IMAGE;  // NOIMG refuses it as any image
    }
    if (wanted.tag == "input" && !EqualsNoCase(ValueOf(tagText, FindAttribute(attributes, "type")), "image")) continue;
    if (wanted.tag == "meta" && !EqualsNoCase(ValueOf(tagText, FindAttribute(attributes, "http-equiv")), "refresh"))
      continue;
    add(FindAttribute(attributes, wanted.attribute), wanted.syntax, role, tagKind);
  }
  add(FindAttribute(attributes, "style"), ValueSyntax::kCss, ReferenceRole::kRequisite, TAG_LINK);
  std::sort(found.begin(), found.end(),
            [](const ReferenceValue& a, const ReferenceValue& b) { return a.start < b.start; });
}

bool MayHoldModernReferences(std::string_view tagText) {
  const std::string_view name = TagName(tagText);
  if (name.starts_with('/')) return false;  // an end tag
  if (!name.empty() && name.size() <= kLongestWantedTag) {
    for (uint32_t set = kWantedByLength[name.size()] & kWantedByFirst[static_cast<unsigned char>(AsciiLower(name[0]))];
         set != 0; set &= set - 1)
      if (EqualsNoCase(name, WantedTag(static_cast<size_t>(std::countr_zero(set))))) return true;
  }
  // A style attribute: found by its "y", the rarest of its letters.
  for (size_t at = 2; at + 2 < tagText.size(); ++at) {
    const void* y = std::memchr(tagText.data() + at, 'y', tagText.size() - 2 - at);
    const void* upper = std::memchr(tagText.data() + at, 'Y', tagText.size() - 2 - at);
    if (!y && !upper) return false;
    const char* first = !y       ? static_cast<const char*>(upper)
                        : !upper ? static_cast<const char*>(y)
                                 : std::min(static_cast<const char*>(y), static_cast<const char*>(upper));
    at = static_cast<size_t>(first - tagText.data());
    if (EqualsNoCase(tagText.substr(at - 2, 5), "style")) return true;
  }
  return false;
}

bool OpensStyleBlock(std::string_view tagText) { return EqualsNoCase(TagName(tagText), "style"); }

}  // namespace trawler
