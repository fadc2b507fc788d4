// Tags recognised by their first characters, their reference attributes, and
// references resolved against the current document.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/kinds.h"
#include "html/scan_options.h"
#include "urls/queue.h"

namespace trawler {

// Where the reference values of the current tag lie in its text.
struct TagRef {
  std::optional<size_t> start;   // first attribute's value
  std::optional<size_t> start2;  // second attribute's value (APPLET CODE)
  int tagKind = TAG_NONE;        // kind of an entry whose attributes were scanned
  std::optional<char> end;       // the character that ended the first value; none: the text's end
  std::optional<char> end2;
};

// What the scanner keeps from tag to tag (and from document to document).
struct ScanState {
  int tagState = TAG_NONE;
  bool anchorKept = false;
  bool appletKept = false;
};

struct RecognizedTag {
  // Sets what the members' initializers say and no more: made for every tag
  // of a page, a RecognizedTag would otherwise be cleared whole by a block
  // store that costs more than the tag's recognition.
  RecognizedTag() {}

  std::optional<std::string> reference;  // none: no reference (an empty one counts as none)
  TagRef ref;
  bool patchTag = false;  // wrap the tag in patch markers under REMOVE
};

// Recognises one collected tag text (the characters after "<", usually ending
// with ">"). Updates the tag state. With MODERN and without REMOVE, the
// reference of a tag of any kind but APPLET is left to today's attribute
// rules: none is read here.
RecognizedTag RecognizeTag(std::string_view tagText, ScanState& state, const PageOptions& options);

struct ResolvedReference {
  Scheme scheme = Scheme::kHttp;
  std::string host;
  int port = 80;
  std::string path;  // begins with "/", may carry a query
};

// MODERN: resolves a reference as RFC 3986 does (network-path references, dot
// segments of absolute paths) against `baseUrl` when it is a URL, else the
// current document; nothing for other schemes, fragments alone and values a
// request could not carry.
std::optional<ResolvedReference> ResolveModernReference(std::string_view reference, const Node& current,
                                                        std::string_view baseUrl, bool fixsl);

// Resolves a reference against the current document; nothing when it names a
// scheme other than http. Warnings of the URL parser go to `warnings`.
std::optional<ResolvedReference> ResolveReference(std::string_view reference, const Node& current, bool fixsl,
                                                  std::ostream& warnings);

}  // namespace trawler
