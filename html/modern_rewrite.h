// MODERN: the references of today's tags, srcset candidates, refresh URLs and
// CSS (style attributes, <style> blocks, stylesheets) followed and rewritten
// in place, with the rules of a link or of a requisite.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/legacy_texts.h"
#include "html/filters.h"
#include "html/modern_tags.h"
#include "html/scanner.h"

namespace trawler {

// Where a followed reference's link points: the reference itself, or, with
// REDIRECTS, where the redirects remembered for it lead. Host and path are
// views into `follow`, `resolved` or `redirectEnd`, which FinalTarget fills
// in the latter case.
struct LinkTarget {
  Scheme scheme = Scheme::kHttp;
  std::string_view host;
  int port = 80;
  std::string_view path;
  const Node* queued = nullptr;
};
LinkTarget FinalTarget(ScanEnv& env, const FollowResult& follow, const ResolvedReference& resolved,
                       UrlParts& redirectEnd);

class ModernRewriter {
 public:
  explicit ModernRewriter(ScanEnv& env) : env_(env) {}

  // Writes a tag text as written to the page (after its "<") to `rewritten`
  // (emptied first) with its references rewritten; leaves it empty when the
  // tag holds none. `legacyTag`: the legacy table read an attribute of it.
  [[nodiscard]] InternalCheck RewriteTag(std::string_view tagText, bool legacyTag, std::string& rewritten);

  // CSS with every reference followed as a requisite and rewritten; `css`
  // unchanged, and `changed` false, when nothing was rewritten.
  [[nodiscard]] InternalCheck RewriteCssText(std::string& css, bool& changed);

  // The <base href> of the page in hand, once a tag named one; empty: the
  // document's own URL. It belongs to one scan, so a later stylesheet or page
  // never resolves against it.
  const std::string& baseUrl() const { return baseUrl_; }

  // CLIENT: SourceLink of the page in hand, made at the first call; nothing
  // without CLIENT.
  const std::string* PageSourceLink();

 private:
  // The text a reference is written as (`link`, which points to linkText_),
  // or nothing (nullptr) to keep it as written. `inHtml`: character
  // references in it are decoded first.
  InternalCheck FollowAndLink(std::string_view reference, bool inHtml, ReferenceRole role, int tagKind,
                              const std::string*& link);
  InternalCheck RewriteValue(std::string_view raw, const ReferenceValue& value, char quote, std::string& out);
  // Rewrites the spans [start, end) of `raw` that `spans` lists, each a URL.
  template <typename Spans>
  InternalCheck RewriteSpans(std::string_view raw, const Spans& spans, const ReferenceValue& value, char quote,
                             std::string& out);

  ScanEnv& env_;
  std::string baseUrl_;
  std::optional<std::string> sourceLink_;
  // Room kept from tag to tag.
  std::vector<ReferenceValue> values_;
  std::vector<TagAttribute> attributes_;
  // The local links written for the page's targets so far, by LinkKey.
  std::unordered_map<std::string, std::string> localLinks_;
  std::string linkKey_;
  std::string linkText_;  // the link FollowAndLink made last
};

// Rewrites the stylesheet stored in `localFile` (the current document) in
// place, following its references as requisites of it. A file that cannot be
// read is left alone; one that cannot be written back is reported on
// `env.err` (ScanResult::writeFailed) and left as stored.
ScanResult ScanStyleSheet(ScanEnv& env, const std::string& localFile);

}  // namespace trawler
