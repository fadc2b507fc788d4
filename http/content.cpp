/*
 * Maps a Content-Type to a kind by its leading characters, ignoring case, and tells whether a set
 * of refusal flags excludes a kind.
 */
#include "http/content.h"

#include "base/text.h"

namespace trawler {

uint8_t ClassifyContentType(std::string_view contentType, bool present) {
  if (!present) return KIND_OTHER;
  // Later, longer prefixes refine earlier ones, so every match replaces the kind.
  struct Prefix {
    std::string_view text;
    uint8_t kind;
  };
  static constexpr Prefix kPrefixes[] = {
      {"text", KIND_TEXT},   {"text/html", KIND_HTML},          {"image", KIND_IMAGE},
      {"audio", KIND_AUDIO}, {"application", KIND_APPLICATION}, {"application/octet-", KIND_BINARY},
      {"video", KIND_VIDEO},
  };
  uint8_t kind = KIND_OTHER;
  // No match ends the loop early: "application/octet-stream" first becomes KIND_APPLICATION, then
  // KIND_BINARY, so a longer prefix must stay after its shorter one.
  for (const Prefix& p : kPrefixes)
    if (StartsWithNoCase(contentType, p.text)) kind = p.kind;
  return kind;
}

bool KindRefused(const RefusedKinds& refused, uint8_t kind) {
  // Takes in KIND_OTHER too, which the flags below would let through.
  if (refused.image && refused.audio && refused.binary && refused.application && refused.video)
    return kind != KIND_TEXT && kind != KIND_HTML;
  return (refused.image && kind == KIND_IMAGE) || (refused.audio && kind == KIND_AUDIO) ||
         (refused.binary && kind == KIND_BINARY) || (refused.application && kind == KIND_APPLICATION) ||
         (refused.video && kind == KIND_VIDEO);
}

}  // namespace trawler
