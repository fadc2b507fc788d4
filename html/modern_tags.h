// The references of today's markup (MODERN): which attributes of which tags
// hold URLs, found with a tokenizer that knows quoted and unquoted values.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace trawler {

// One attribute of a tag text (the text after "<"), positions in that text.
struct TagAttribute {
  std::string_view name;
  size_t valueStart = 0, valueEnd = 0;  // the value without its quotes; empty when there is none
  bool hasValue = false;
};

// The tag's name (up to white space, "/" or ">") and its attributes, as an
// HTML tokenizer splits them: values quoted with " or ', or unquoted up to
// white space or ">". Duplicates are kept, in order.
std::string_view TagName(std::string_view tagText);
std::vector<TagAttribute> ParseTagAttributes(std::string_view tagText);
// The same into `attributes` (emptied first), whose room a caller keeps from tag to tag.
void ParseTagAttributes(std::string_view tagText, std::vector<TagAttribute>& attributes);

// The value of the first attribute of that name (any case), or nothing.
const TagAttribute* FindAttribute(const std::vector<TagAttribute>& attributes, std::string_view name);

// How a reference is followed.
enum class ReferenceRole {
  kLink,       // an ordinary link: depth limit, EXTENSIONS or MASK apply
  kRequisite,  // needed to render the page: stylesheet, script, image, icon, font, poster
  kBase,       // <base href>: the page's resolution base
};

// What a value holds.
enum class ValueSyntax {
  kUrl,      // the whole value is one URL
  kSrcset,   // image candidates: URL and descriptors, comma-separated
  kRefresh,  // a refresh delay and URL
  kCss,      // declarations of a style attribute
};

// An attribute value holding references, with how to read and follow them.
struct ReferenceValue {
  size_t start = 0, end = 0;  // the value in the tag text (no quotes)
  ValueSyntax syntax = ValueSyntax::kUrl;
  ReferenceRole role = ReferenceRole::kLink;
  int tagKind = 0;  // TAG_IMAGE, TAG_BACKGROUND, TAG_SOUND or TAG_LINK: the kind switches and the site map
};

// The reference values of a tag: the legacy table's tags and today's, srcset
// and style attributes. `legacyTag` is true when the legacy table handled the
// tag's reference itself: then only srcset and style are listed.
std::vector<ReferenceValue> FindModernReferences(std::string_view tagText, bool legacyTag);
// The same into `found` (emptied first); `attributes` is room for the tag's attributes.
void FindModernReferences(std::string_view tagText, bool legacyTag, std::vector<ReferenceValue>& found,
                          std::vector<TagAttribute>& attributes);

// A quick test before FindModernReferences: false when the tag surely holds
// none (an end tag, or its name is none of today's tags and it has no "style").
bool MayHoldModernReferences(std::string_view tagText);

// True for a <style> tag, whose content up to </style> is CSS.
bool OpensStyleBlock(std::string_view tagText);

}  // namespace trawler
