#include "html/rewrite.h"

#include <algorithm>
#include <optional>

#include "storage/localpath.h"
#include "urls/url.h"

namespace trawler {

namespace {

// End of the part of a link that names a file: its first "?" or "#".
size_t FilePartEnd(std::string_view link) {
  size_t end = 0;
  while (end < link.size() && link[end] != '?' && link[end] != '#') ++end;
  return end;
}

// Writes "." and ".." components of the file part as "_" and "__", as the
// stored names have them; the query is left alone.
void ApplyDotRule(std::string& link) {
  const size_t end = FilePartEnd(link);
  const std::string_view file(link.data(), end);
  if (!file.starts_with('.') && file.find("/.") == std::string_view::npos) return;  // no dot component
  link.replace(0, end, SafeDotComponents(std::string_view(link).substr(0, end)));
}

void ToBackslashes(std::string& text) { std::replace(text.begin(), text.end(), '/', '\\'); }

// A short name as its stored file is named.
std::string FlatLocalLink(const std::string& shortName) {
  std::string link = shortName;
  FixCgiName(link);
  ApplyDotRule(link);
  return link;
}

// The local form of a followed reference, or the failed check.
InternalCheck LocalReference(const RewriteEnv& env, const Meta& entry, std::string_view host, std::string_view path,
                             std::string& reference) {
  const PageOptions& o = env.options;
  // Each form is encoded so that a browser arrives at the stored name.
  if (o.shortNames) {
    if (!entry.localName) return InternalCheck::kShortName;
    reference = EncodeLinkFilePart(FlatLocalLink(*entry.localName));
  } else if (o.relativeLinks) {
    // Both ends cleaned first, so that the relative path names the stored
    // files (a cgi-bin directory is cgi-out on both sides). Only the current
    // document's directory counts: a "/" in its query must not add a level.
    const std::string source = env.sourceLink ? std::string() : SourceLink(env.current);
    reference =
        EncodeLinkFilePart(RelativePath(env.sourceLink ? *env.sourceLink : source, DefaultLocalLink(host, path)));
  } else if (o.linkPrefix) {
    reference = *o.linkPrefix + EncodeLinkFilePart(DefaultLocalLink(host, path));
  } else {
    reference = EncodeLinkFilePart(DefaultLocalLink(host, path));
  }
  return InternalCheck::kNone;
}

// One attribute value of the tag and the text that replaces it.
struct ValueReplacement {
  size_t start = 0;
  std::optional<char> end;
  std::string_view value;
};

// Where the value ends in the tag text, and whether its ending character is
// there (a value without one runs to the text's end).
struct ValueEnd {
  size_t at = 0;
  bool hasEndChar = false;
};

ValueEnd FindValueEnd(std::string_view tagText, const ValueReplacement& r) {
  if (!r.end) return {tagText.size(), false};
  const size_t at = tagText.find(*r.end, r.start);
  if (at == std::string_view::npos) return {tagText.size(), false};
  return {at, true};
}

// Writes the tag with the values (in position order) replaced, each followed
// by its ending character. False, with nothing written, when the positions do
// not describe separate values within the text.
bool WriteReplaced(std::string& out, std::string_view tagText, const ValueReplacement* values, size_t count) {
  size_t from = 0;
  for (size_t i = 0; i < count; ++i) {
    if (values[i].start < from || values[i].start > tagText.size()) return false;
    const ValueEnd end = FindValueEnd(tagText, values[i]);
    from = end.at + (end.hasEndChar ? 1 : 0);
  }

  from = 0;
  for (size_t i = 0; i < count; ++i) {
    const ValueReplacement& r = values[i];
    const ValueEnd end = FindValueEnd(tagText, r);
    out.append(tagText.substr(from, r.start - from));
    out.append(r.value);
    from = end.at;
    if (end.hasEndChar) out += tagText[from++];
  }
  out.append(tagText.substr(from));
  return true;
}

struct AppletParts {
  std::string directory;  // CODEBASE
  std::string file;       // CODE
};

AppletParts SplitAppletReference(const std::string& reference, bool flat, bool codebaseOnly) {
  if (flat) return {".", reference};
  // Without CODE the reference names the code base itself.
  if (codebaseOnly) {
    std::string directory = reference;
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return {directory.empty() ? std::string(".") : directory, ""};
  }
  const size_t slash = reference.rfind('/');
  if (slash != std::string::npos && slash > 0) return {reference.substr(0, slash), reference.substr(slash + 1)};
  // A relative link to the current directory has no "/" at all: its code
  // base is that directory, not the root.
  if (slash == std::string::npos) return {".", reference};
  return {"/", reference.substr(1)};
}

InternalCheck WriteApplet(std::string& out, std::string_view tagText, const TagRef& ref, const std::string& reference,
                          bool localForm, const PageOptions& options) {
  if (!ref.start && !ref.start2) return InternalCheck::kAppletValue;
  if (ref.start && ref.start2 && *ref.start == *ref.start2) return InternalCheck::kAppletValue;

  AppletParts parts = SplitAppletReference(reference, localForm && options.shortNames, !ref.start2);
  if (localForm && options.backslashes) ToBackslashes(parts.directory);

  ValueReplacement values[2];
  size_t count = 0;
  if (ref.start) values[count++] = {*ref.start, ref.end, parts.directory};
  if (ref.start2) values[count++] = {*ref.start2, ref.end2, parts.file};
  if (count == 2 && values[1].start < values[0].start) std::swap(values[0], values[1]);
  if (!WriteReplaced(out, tagText, values, count)) return InternalCheck::kAppletValue;
  return InternalCheck::kNone;
}

// The registry entry of a followed reference: the queued Node's when it is the
// same URL, else the first with that URL text.
const Meta* EntryFor(const RewriteEnv& env, Scheme scheme, std::string_view host, int port, std::string_view path,
                     const Node* queued) {
  if (queued && queued->meta && queued->scheme == scheme && queued->port == port && queued->host == host &&
      queued->path == path)
    return queued->meta;
  return env.meta.Find(CanonicalUrl(scheme, host, path, port));
}

}  // namespace

std::string SourceLink(const Node& current) {
  std::string source = DefaultLocalLink(current.host, current.path);
  source.resize(FilePartEnd(source));
  return source;
}

std::string DefaultLocalLink(std::string_view host, std::string_view path) {
  std::string link = "/";
  link.reserve(1 + host.size() + path.size());
  link += host;
  link += path;
  FixCgiName(link);
  ApplyDotRule(link);
  return link;
}

InternalCheck LinkText(const RewriteEnv& env, LinkForm form, Scheme scheme, std::string_view host, int port,
                       std::string_view path, const Node* queued, std::optional<std::string>& text) {
  text.reset();
  if (form == LinkForm::kAbsolute) {
    text = CanonicalUrl(scheme, host, path, port);
    return InternalCheck::kNone;
  }
  const Meta* entry = EntryFor(env, scheme, host, port, path, queued);
  if (!entry) return InternalCheck::kNone;
  std::string reference;
  if (const InternalCheck failed = LocalReference(env, *entry, host, path, reference); failed != InternalCheck::kNone)
    return failed;
  if (env.options.backslashes) ToBackslashes(reference);
  text = std::move(reference);
  return InternalCheck::kNone;
}

InternalCheck RewriteLink(std::string& out, std::string_view tagText, const TagRef& ref, const RewriteEnv& env,
                          LinkForm form, Scheme scheme, std::string_view host, int port, std::string_view path,
                          const Node* queued) {
  const bool localForm = form == LinkForm::kLocal;
  std::string reference;
  if (localForm) {
    const Meta* entry = EntryFor(env, scheme, host, port, path, queued);
    if (!entry) {
      WriteTagAsRead(out, tagText);
      return InternalCheck::kNone;
    }
    if (const InternalCheck failed = LocalReference(env, *entry, host, path, reference); failed != InternalCheck::kNone)
      return failed;
  } else {
    reference = CanonicalUrl(scheme, host, path, port);
  }

  if (ref.tagKind == TAG_APPLET) return WriteApplet(out, tagText, ref, reference, localForm, env.options);

  if (!ref.start) return InternalCheck::kReferenceValue;
  if (localForm && env.options.backslashes) ToBackslashes(reference);
  const ValueReplacement value{*ref.start, ref.end, reference};
  if (!WriteReplaced(out, tagText, &value, 1)) return InternalCheck::kReferenceValue;
  return InternalCheck::kNone;
}

void KeepTag(std::string& out, std::string_view tagText, const ScanState& state, bool remove) {
  if (!remove) {
    WriteTagAsRead(out, tagText);
    return;
  }
  out.append(kPatchBegin);
  out.append(tagText);
  // An applet's comment closes after its /APPLET tag.
  if (state.tagState != TAG_APPLET) out.append(kPatchEnd);
}

void WritePlainTag(std::string& out, std::string_view tagText, ScanState& state, bool patchTag, bool remove) {
  if (!(remove && patchTag)) {
    WriteTagAsRead(out, tagText);
    return;
  }
  // A patched /APPLET closes the comment that its APPLET tag opened.
  if (state.tagState == TAG_APPLET_END)
    state.tagState = TAG_NONE;
  else
    out.append(kPatchBegin);
  out.append(tagText);
  if (state.tagState != TAG_APPLET) out.append(kPatchEnd);
}

void WriteTagAsRead(std::string& out, std::string_view tagText) { out.append(tagText); }

std::string RelativePath(std::string_view source, std::string_view target) {
  const size_t sourceLast = source.rfind('/');
  const size_t targetLast = target.rfind('/');
  auto slashesFrom = [&](size_t from) {
    if (sourceLast == std::string_view::npos || from > sourceLast) return size_t{0};
    return static_cast<size_t>(std::count(source.begin() + from, source.begin() + sourceLast + 1, '/'));
  };
  auto ups = [](size_t n) {
    std::string text;
    text.reserve(3 * n);
    for (size_t k = 0; k < n; ++k) text += "../";
    return text;
  };

  std::string result;
  bool decided = false;
  size_t afterShared = 0;  // just after the last "/" that the walk passed
  size_t i = 0;
  for (; !decided && i < source.size() && i < target.size() && source[i] == target[i]; ++i) {
    if (source[i] != '/') continue;
    afterShared = i + 1;
    if (i == sourceLast) {  // the target lies in the same directory or below it
      result = target.substr(afterShared);
      decided = true;
    } else if (i == targetLast) {  // the target lies in a directory above
      result = ups(slashesFrom(i + 1)) + std::string(target.substr(targetLast + 1));
      decided = true;
    }
  }
  // A difference, or one text ended.
  if (!decided) result = ups(slashesFrom(i)) + std::string(target.substr(afterShared));
  // An empty link would name the current document, not the directory.
  if (result.empty()) result = "./";
  return result;
}

}  // namespace trawler
