/*
 * Follows the URLs held in a tag or a stylesheet and puts links to the local copies or the remote
 * addresses in their place. RewriteTag cuts a tag into values, RewriteValue cuts a value into URL
 * spans according to its syntax, and RewriteSpans copies the bytes between them while
 * FollowAndLink resolves, queues and links each URL. Style attributes and stylesheet files share
 * RewriteCssText. The base URL and the cache of local links live as long as the rewriter, so one
 * rewriter serves one document. A failed InternalCheck stops the work and is passed up, leaving
 * the output incomplete.
 */
#include "html/modern_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <vector>

#include "base/file_io.h"
#include "base/text.h"
#include "html/css_refs.h"
#include "html/entities.h"
#include "html/readback.h"
#include "html/refresh.h"
#include "html/rewrite.h"
#include "html/srcset.h"
#include "html/tags.h"
#include "urls/meta.h"

namespace trawler {
namespace {

// A link written into an attribute value: "&" and the value's quote escaped.
// Appends a link written into an attribute value: "&" and the value's quote escaped.
void AppendForAttribute(std::string& out, std::string_view link, char quote) {
  // A quote of 0 stands for an unquoted value, in which "&" is the one character escaped.
  if (link.find('&') == std::string_view::npos && (quote == 0 || link.find(quote) == std::string_view::npos)) {
    out.append(link);  // as most links are
    return;
  }
  size_t plain = 0;  // the start of the run of bytes taken as they are
  for (size_t i = 0; i < link.size(); ++i) {
    const char c = link[i];
    // Only the quote that encloses the value needs escaping: a&b"c becomes a&amp;b&quot;c between
    // double quotes, but keeps its " between single ones. An empty entity leaves the byte in the
    // current run.
    const std::string_view entity = c == '&'     ? "&amp;"
                                    : c != quote ? ""
                                    : c == '"'   ? "&quot;"
                                    : c == '\''  ? "&#39;"
                                                 : "";
    if (entity.empty()) continue;
    out.append(link.substr(plain, i - plain));
    out.append(entity);
    plain = i + 1;
  }
  out.append(link.substr(plain));
}

// What tells link targets apart: scheme, port, host and path.
void LinkKey(const LinkTarget& target, std::string& key) {
  // The host's length goes before the host so that the border between host and path is fixed and
  // two different pairs cannot run together into one key. After the scheme byte, host h on port 80
  // with path /a/x.html gives "80:1:h/a/x.html".
  key.assign(1, static_cast<char>(target.scheme));
  key += std::to_string(target.port);
  key += ':';
  key += std::to_string(target.host.size());
  key += ':';
  key += target.host;
  key += target.path;
}

// Returns the quote just before the value, or 0 for an unquoted one, where that character is the
// "=" or a space. A value at position 0 has no character before it to read.
char QuoteBefore(std::string_view tagText, size_t valueStart) {
  if (valueStart == 0) return 0;
  const char c = tagText[valueStart - 1];
  return c == '"' || c == '\'' ? c : '\0';
}

}  // namespace

// Redirects are looked up only for a document that will be linked locally and has metadata; the
// other outcomes link to the reference itself.
LinkTarget FinalTarget(ScanEnv& env, const FollowResult& follow, const ResolvedReference& resolved,
                       UrlParts& redirectEnd) {
  const int hops = env.options.page.redirectHops;
  if (follow.outcome == RefOutcome::kLocal && follow.queued && follow.queued->meta && hops > 0) {
    const Meta* linked = RedirectEnd(env.urls.meta, follow.queued->meta, hops);
    std::ostream& noWarnings = DiscardStream();
    // An end equal to the start means there is no redirect to apply, and an end that does not
    // parse as an absolute URL falls back to the reference. The queue entry is not passed on with
    // a redirect's end, because it belongs to the document that was redirected.
    if (linked != follow.queued->meta && ParseUrl(linked->url, redirectEnd, noWarnings) == UrlParse::kAbsolute)
      return {redirectEnd.scheme, redirectEnd.host, redirectEnd.port, redirectEnd.path, nullptr};
  }
  // A local link uses the path that was queued, which may have lost its query, while an absolute
  // link keeps the full one. This stays a reference because the returned target holds a view of
  // it, and a copy would leave that view dangling.
  const std::string& path = follow.outcome == RefOutcome::kLocal ? follow.path : resolved.path;
  return {resolved.scheme, resolved.host, resolved.port, path, follow.queued};
}

const std::string* ModernRewriter::PageSourceLink() {
  if (!env_.options.page.relativeLinks) return nullptr;
  // Built once from the current document and kept, so urls.current must stay the same for the life
  // of the rewriter.
  if (!sourceLink_) sourceLink_ = SourceLink(*env_.urls.current);
  return &*sourceLink_;
}

// A null `link` with kNone means that the reference stays as written. A link that is set points to
// linkText_, which the next call overwrites, so callers copy it at once.
InternalCheck ModernRewriter::FollowAndLink(std::string_view reference, bool inHtml, ReferenceRole role, int tagKind,
                                            const std::string*& link) {
  link = nullptr;
  const PageOptions& page = env_.options.page;
  // Tested before anything is resolved or followed, so a refused image or sound is never queued
  // from here.
  if ((tagKind == TAG_IMAGE && page.noImages) || (tagKind == TAG_SOUND && page.noSounds)) return InternalCheck::kNone;
  const Node& current = *env_.urls.current;
  // A reference without a "&" holds no character reference: it is read where it stands.
  std::string decodedText;
  if (inHtml && reference.find('&') != std::string_view::npos) decodedText = DecodeCharacterReferencesToUtf8(reference);
  const std::string_view decoded = decodedText.empty() ? reference : std::string_view(decodedText);
  // The fragment goes with the link (a part of an SVG sprite, a place in a page).
  const size_t hash = decoded.find('#');
  // A view into decodedText or the caller's text, used again at the very end, so decodedText has
  // to live for the whole function.
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : decoded.substr(hash);
  std::optional<ResolvedReference> resolved;
  if (env_.readBack) resolved = env_.readBack->Lookup(decoded, current);
  if (!resolved)
    resolved = ResolveModernReference(decoded, current, baseUrl_, page.fixSlash && role == ReferenceRole::kLink);
  if (!resolved) return InternalCheck::kNone;
  // A requisite gets its own depth rule whatever its tag kind; for other roles the tag kind
  // chooses the rule.
  const FollowResult follow = FollowReference(
      env_.options.follow, env_.urls, resolved->scheme, resolved->host, resolved->port, resolved->path,
      role == ReferenceRole::kRequisite ? DepthRule::kRequisite : DepthRuleFor(tagKind), env_.out, env_.mapReference);
  if (follow.outcome == RefOutcome::kKeep) return InternalCheck::kNone;
  // Declared here because `target` may hold views into it until LinkText has run.
  UrlParts redirectEnd;
  const LinkTarget target = FinalTarget(env_, follow, *resolved, redirectEnd);
  const RewriteEnv rewrite{page, env_.urls.meta, current, PageSourceLink()};
  std::optional<std::string> made;
  InternalCheck failed = InternalCheck::kNone;
  if (follow.outcome == RefOutcome::kLocal) {
    // A page links to the same documents over and over, at other places in
    // them: the local link of each is made once per page. (A document's
    // entry, once there, stays the first with its URL.)
    LinkKey(target, linkKey_);
    // Cached links carry no fragment: it is added to the copy in linkText_ further down, so
    // n.html#a and n.html#b share one entry.
    if (const auto known = localLinks_.find(linkKey_); known != localLinks_.end()) {
      linkText_ = known->second;
      link = &linkText_;
    } else {
      failed = LinkText(rewrite, LinkForm::kLocal, target.scheme, target.host, target.port, target.path, target.queued,
                        made);
      // Failures and empty results are not cached, so the next reference to the same target tries
      // again.
      if (failed == InternalCheck::kNone && made) localLinks_.emplace(linkKey_, *made);
    }
  } else {
    failed = LinkText(rewrite, LinkForm::kAbsolute, target.scheme, target.host, target.port, target.path, target.queued,
                      made);
  }
  if (made) {
    linkText_ = std::move(*made);
    link = &linkText_;
  }
  if (link) linkText_ += fragment;
  return failed;
}

// Expects spans in ascending order without overlap, since a start before `from` would wrap the
// unsigned length. For "i2.png 2x,  /i3.png 3x" the spans are [0, 6) and [12, 19), and the six
// bytes between them and the final " 3x" are copied untouched. An empty list copies the whole
// value.
template <typename Spans>
InternalCheck ModernRewriter::RewriteSpans(std::string_view raw, const Spans& spans, const ReferenceValue& value,
                                           char quote, std::string& out) {
  size_t from = 0;
  for (const auto& span : spans) {
    out.append(raw.substr(from, span.start - from));
    const std::string* link = nullptr;
    if (const InternalCheck failed =
            FollowAndLink(raw.substr(span.start, span.end - span.start), true, value.role, value.tagKind, link);
        failed != InternalCheck::kNone)
      return failed;
    if (link)
      AppendForAttribute(out, *link, quote);
    else
      out.append(raw.substr(span.start, span.end - span.start));
    from = span.end;
  }
  out.append(raw.substr(from));
  return InternalCheck::kNone;
}

InternalCheck ModernRewriter::RewriteValue(std::string_view raw, const ReferenceValue& value, char quote,
                                           std::string& out) {
  // RewriteSpans reads only `start` and `end`, so this type and the srcset candidates both fit it.
  struct Span {
    size_t start, end;
  };
  switch (value.syntax) {
    case ValueSyntax::kUrl: {
      const Span whole[] = {{0, raw.size()}};
      return RewriteSpans(raw, whole, value, quote, out);
    }
    case ValueSyntax::kSrcset: return RewriteSpans(raw, ParseSrcset(raw), value, quote, out);
    case ValueSyntax::kRefresh: {
      std::vector<Span> spans;
      // A refresh that gives just a delay yields no span, and its value is copied as it stands.
      if (const std::optional<RefreshUrl> url = ParseRefresh(raw)) spans.push_back({url->start, url->end});
      return RewriteSpans(raw, spans, value, quote, out);
    }
    case ValueSyntax::kCss: {
      // The whole value is decoded first because the CSS quotes themselves may be character
      // references: url(&quot;d.png&quot;) has to be read as url("d.png"). Writing the result back
      // escapes them again.
      std::string css = DecodeCharacterReferencesToUtf8(raw);
      bool changed = false;
      if (const InternalCheck failed = RewriteCssText(css, changed); failed != InternalCheck::kNone) return failed;
      // Unchanged CSS is copied from the raw text, so a value without rewritten links keeps its
      // original spelling of character references.
      if (changed)
        AppendForAttribute(out, css, quote);
      else
        out.append(raw);
      return InternalCheck::kNone;
    }
  }
  return InternalCheck::kNone;
}

InternalCheck ModernRewriter::RewriteTag(std::string_view tagText, bool legacyTag, std::string& rewritten) {
  rewritten.clear();
  FindModernReferences(tagText, legacyTag, values_, attributes_);
  // The empty result tells the caller that the tag has nothing to rewrite.
  if (values_.empty()) return InternalCheck::kNone;
  rewritten.reserve(tagText.size() + 64);
  size_t from = 0;
  // The values have to come in the order of the text, as the bytes between two of them are copied
  // while moving forward.
  for (const ReferenceValue& value : values_) {
    rewritten.append(tagText.substr(from, value.start - from));
    const std::string_view raw = tagText.substr(value.start, value.end - value.start);
    const char quote = QuoteBefore(tagText, value.start);
    if (value.role == ReferenceRole::kBase) {
      // The page's references resolve against the base; the copy's links
      // resolve against the copy itself.
      const Node& current = *env_.urls.current;
      // Resolved against the document with an empty base, not against baseUrl_, so a second base
      // does not build on the first. One that cannot be resolved leaves baseUrl_ as it was.
      if (const auto base = ResolveModernReference(DecodeCharacterReferencesToUtf8(raw), current, "", false))
        baseUrl_ = CanonicalUrl(base->scheme, base->host, base->path, base->port);
      std::optional<std::string> self;
      const RewriteEnv rewrite{env_.options.page, env_.urls.meta, current, PageSourceLink()};
      if (const InternalCheck failed = LinkText(rewrite, LinkForm::kLocal, current.scheme, current.host, current.port,
                                                current.path, &current, self);
          failed != InternalCheck::kNone)
        return failed;
      if (self)
        AppendForAttribute(rewritten, *self, quote);
      else
        rewritten.append(raw);
    } else if (const InternalCheck failed = RewriteValue(raw, value, quote, rewritten);
               failed != InternalCheck::kNone) {
      return failed;
    }
    from = value.end;
  }
  rewritten.append(tagText.substr(from));
  return InternalCheck::kNone;
}

InternalCheck ModernRewriter::RewriteCssText(std::string& css, bool& changed) {
  InternalCheck failed = InternalCheck::kNone;
  changed = false;
  // The callback can return only a link or nothing, so a failure is kept in `failed`. The
  // remaining references are then skipped and the rewritten text is dropped.
  std::string rewritten = RewriteCss(css, [&](const CssReference& reference) -> std::optional<std::string> {
    if (failed != InternalCheck::kNone) return std::nullopt;
    const std::string* link = nullptr;
    // The text is plain CSS by now, so no character references are decoded. As TAG_LINK, the
    // reference is not subject to the image and sound switches, even when it names an image.
    failed = FollowAndLink(reference.url, false, ReferenceRole::kRequisite, TAG_LINK, link);
    if (!link) return std::nullopt;
    changed = true;
    return *link;
  });
  if (failed != InternalCheck::kNone) return failed;
  if (changed) css = std::move(rewritten);
  return InternalCheck::kNone;
}

ScanResult ScanStyleSheet(ScanEnv& env, const std::string& localFile) {
  const std::optional<std::string> stored = ReadWholeFile(localFile);
  if (!stored) return {true, InternalCheck::kNone};
  // The stored bytes are kept beside the working copy: they show whether anything changed and can
  // restore the file after a failed write.
  std::string css = *stored;
  bool changed = false;
  // A rewriter of its own gives the stylesheet an empty base and an empty link cache, so its
  // references resolve against its own URL.
  if (const InternalCheck failed = ModernRewriter(env).RewriteCssText(css, changed); failed != InternalCheck::kNone)
    return {false, failed};
  // A stylesheet kept from an earlier run holds its rewritten links already.
  if (!changed || css == *stored) return {true, InternalCheck::kNone};
  // O_TRUNC empties the file as soon as it opens, and from then on `stored` holds the old content.
  // If the open fails, as O_NOFOLLOW makes it do on a symbolic link, the file is untouched. After
  // a failed write the old bytes are written from the start and the file is cut to their length,
  // since the partial text may have been longer.
  const UniqueFd file(::open(localFile.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (file.valid() && WriteAll(file.get(), css)) return {true, InternalCheck::kNone};
  // Best effort: the stored bytes back in place.
  if (file.valid() && ::lseek(file.get(), 0, SEEK_SET) == 0 && WriteAll(file.get(), *stored))
    (void)::ftruncate(file.get(), static_cast<off_t>(stored->size()));
  env.err << "\n! Couldn't write to file '" << localFile << "'";
  return {false, InternalCheck::kNone, true};
}

}  // namespace trawler
