// Writing collected tags into the new copy: references rewritten to local or
// absolute form, tags kept, or commented out between patch markers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/legacy_texts.h"
#include "html/scan_options.h"
#include "html/tags.h"
#include "urls/meta.h"
#include "urls/queue.h"

namespace trawler {

inline constexpr std::string_view kPatchBegin = "!-- Trawler/2 Patch Begin **\r\n<";
inline constexpr std::string_view kPatchEnd = "\r\n** Trawler/2 Patch End -->";

enum class LinkForm { kLocal, kAbsolute };

// What the writers read besides the tag.
struct RewriteEnv {
  const PageOptions& options;  // the local link forms
  MetaRegistry& meta;
  const Node& current;  // the document being scanned
  // CLIENT: SourceLink(current) when made already (once for all links of a page).
  const std::string* sourceLink = nullptr;
};

// Each writer appends what follows the tag's opening "<" to `out`.

// Writes the tag with its reference (APPLET: CODEBASE and CODE) replaced.
// Returns kNone, or the internal check that failed (a program
// error the caller reports as an assertion).
// `queued`, when given, is the queue's Node for this host and path: its entry
// saves the registry look-up when the port is the same too.
[[nodiscard]] InternalCheck RewriteLink(std::string& out, std::string_view tagText, const TagRef& ref,
                                        const RewriteEnv& env, LinkForm form, Scheme scheme, std::string_view host,
                                        int port, std::string_view path, const Node* queued = nullptr);

// The text a followed (kLocal) or refused (kAbsolute) reference is written
// as, SWSLASH applied; nothing when a local target has no registry entry
// (the reference is then kept as written).
[[nodiscard]] InternalCheck LinkText(const RewriteEnv& env, LinkForm form, Scheme scheme, std::string_view host,
                                     int port, std::string_view path, const Node* queued,
                                     std::optional<std::string>& text);

void KeepTag(std::string& out, std::string_view tagText, const ScanState& state, bool remove);
void WritePlainTag(std::string& out, std::string_view tagText, ScanState& state, bool patchTag, bool remove);
void WriteTagAsRead(std::string& out, std::string_view tagText);

// The relative path from the document at `source` to the one at `target`
// (both begin with "/").
std::string RelativePath(std::string_view source, std::string_view target);

// CLIENT: the local link that relative links in the page of `current` start
// from: its default local link without query and fragment.
std::string SourceLink(const Node& current);

// The default local form "/host/path" as the rewriter writes it into links
// (dot components and the character rules of stored names applied, no
// SWSLASH): the key for reading such links back.
std::string DefaultLocalLink(std::string_view host, std::string_view path);

}  // namespace trawler
