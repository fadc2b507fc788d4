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
  for (const Prefix& p : kPrefixes)
    if (StartsWithNoCase(contentType, p.text)) kind = p.kind;
  return kind;
}

bool KindRefused(const Settings& settings, uint8_t kind) {
  if (settings.NOIMG && settings.NOSND && settings.NOAPPLET && settings.NOOTH && settings.NOVIDEO)
    return kind != KIND_TEXT && kind != KIND_HTML;
  return (settings.NOIMG && kind == KIND_IMAGE) || (settings.NOSND && kind == KIND_AUDIO) ||
         (settings.NOAPPLET && kind == KIND_BINARY) || (settings.NOOTH && kind == KIND_APPLICATION) ||
         (settings.NOVIDEO && kind == KIND_VIDEO);
}

}  // namespace trawler
