#include "html/scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/file_io.h"
#include "base/limits.h"
#include "base/text.h"
#include "html/entities.h"
#include "html/filters.h"
#include "html/modern_rewrite.h"
#include "html/modern_tags.h"
#include "html/readback.h"
#include "html/rewrite.h"

namespace trawler {
namespace {

// Bytes of the input, from memory or refilled from a file in large blocks.
class ByteSource {
 public:
  explicit ByteSource(std::string_view text) : next_(text.data()), end_(text.data() + text.size()) {}
  explicit ByteSource(int fd) : fd_(fd), block_(new char[kScanBlockSize]), next_(block_.get()), end_(next_) {}

  // The next byte, or -1 at the end.
  int Get() {
    if (next_ == end_ && !Refill()) return -1;
    return static_cast<unsigned char>(*next_++);
  }
  // Gives back the byte just read.
  void Unget() { --next_; }
  // The bytes read ahead and not taken yet (possibly none).
  std::string_view Buffered() const { return std::string_view(next_, static_cast<size_t>(end_ - next_)); }
  void Skip(size_t n) { next_ += n; }

 private:
  bool Refill() {
    if (fd_ < 0) return false;
    ssize_t n;
    do n = ::read(fd_, block_.get(), kScanBlockSize);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    next_ = block_.get();
    end_ = next_ + n;
    return true;
  }

  int fd_ = -1;
  std::unique_ptr<char[]> block_;
  const char* next_;
  const char* end_;
};

// True when a tag text ends a comment or script: it ends with ">", and its
// last "-" (third character or later) follows a "-" and has only white space
// after it before the ">".
bool EndsComment(std::string_view tag) {
  if (tag.empty() || tag.back() != '>') return false;
  size_t dash = tag.rfind('-');
  if (dash == std::string_view::npos || dash < 2 || tag[dash - 1] != '-') return false;
  for (size_t i = dash + 1; i + 1 < tag.size(); ++i)
    if (!IsWhite(tag[i])) return false;
  return true;
}

class Scanner {
 public:
  Scanner(ScanEnv& env, std::string& out, int outFd) : env_(env), out_(out), outFd_(outFd) {}

  ScanResult Run(ByteSource& in) {
    ScanState& state = env_.state;
    for (;;) {
      if (styleBlock_) {
        if (const InternalCheck failed = CopyStyleBlock(in); failed != InternalCheck::kNone) return {false, failed};
        continue;
      }
      CopyPlainRun(in);
      int c = in.Get();
      if (c < 0) break;
      if (c == '<') {
        out_ += '<';
        tagStore_.clear();
        Collect(in);
        if (const InternalCheck failed = HandleTag(); failed != InternalCheck::kNone) return {false, failed};
      } else if (c == '-' && state.tagState == TAG_COMMENT) {
        int next = in.Get();
        if (next != '-') {
          out_ += '-';
          if (next >= 0) out_ += static_cast<char>(next);
          continue;
        }
        out_ += ' ';
        tagStore_ = "--";
        Collect(in);
        if (const InternalCheck failed = HandleTag(); failed != InternalCheck::kNone) return {false, failed};
      } else {
        out_ += static_cast<char>(c);
      }
      if (outFd_ >= 0 && out_.size() >= kScanBlockSize) Flush();
    }
    Flush();
    return {true, InternalCheck::kNone};
  }

  // Copies the buffered bytes up to the next one the loop must look at: "<",
  // or "-" inside a comment.
  void CopyPlainRun(ByteSource& in) {
    std::string_view run = in.Buffered();
    if (run.starts_with('<')) return;  // a tag right after a tag
    const void* lt = std::memchr(run.data(), '<', run.size());
    size_t n = lt ? static_cast<size_t>(static_cast<const char*>(lt) - run.data()) : run.size();
    if (env_.state.tagState == TAG_COMMENT) {
      const void* dash = std::memchr(run.data(), '-', n);
      if (dash) n = static_cast<size_t>(static_cast<const char*>(dash) - run.data());
    }
    out_.append(run.data(), n);
    in.Skip(n);
  }

  // Collects the CSS of a <style> block up to its "</style", writes it
  // rewritten, then handles that end tag. At the end of the input the CSS
  // collected so far is written.
  InternalCheck CopyStyleBlock(ByteSource& in) {
    static constexpr std::string_view kClose = "/style";
    for (;;) {
      const std::string_view run = in.Buffered();
      if (run.empty()) {
        if (in.Get() < 0) return FlushStyleBlock();
        in.Unget();
        continue;
      }
      const void* lt = std::memchr(run.data(), '<', run.size());
      const size_t n = lt ? static_cast<size_t>(static_cast<const char*>(lt) - run.data()) : run.size();
      css_.append(run.data(), n);
      in.Skip(n);
      if (!lt) continue;
      (void)in.Get();  // the "<"
      std::string matched;
      bool closes = true;
      for (const char expected : kClose) {
        const int c = in.Get();
        if (c < 0 || AsciiLower(static_cast<char>(c)) != expected) {
          if (c >= 0) in.Unget();
          closes = false;
          break;
        }
        matched += static_cast<char>(c);
      }
      if (closes) {
        const int c = in.Get();
        if (c >= 0) in.Unget();
        closes = c < 0 || IsWhite(static_cast<char>(c)) || c == '>' || c == '/';
      }
      if (!closes) {
        css_ += '<';
        css_ += matched;
        continue;
      }
      if (const InternalCheck failed = FlushStyleBlock(); failed != InternalCheck::kNone) return failed;
      out_ += '<';
      tagStore_ = std::move(matched);
      Collect(in);
      return HandleTag();
    }
  }

  InternalCheck FlushStyleBlock() {
    styleBlock_ = false;
    bool changed = false;
    if (const InternalCheck failed = modern_.RewriteCssText(css_, changed); failed != InternalCheck::kNone)
      return failed;
    out_ += css_;
    css_.clear();
    return InternalCheck::kNone;
  }

  // After a write error the scan goes on (its references are still
  // followed) but nothing more is written.
  void Flush() {
    if (outFd_ < 0) return;
    if (!writeFailed_ && !WriteAll(outFd_, out_)) writeFailed_ = true;
    out_.clear();
  }

  bool writeFailed() const { return writeFailed_; }

 private:
  // Collects the tag text after "<" (or after "--", "/style", which tagStore_
  // holds then) up to and including ">" into tag_. A text longer than
  // kMaxTagText is cut there; its rest stays unread.
  void Collect(ByteSource& in) {
    // Most tags lie whole in the bytes read ahead: tag_ views them there.
    const std::string_view ahead = in.Buffered();
    if (tagStore_.empty() && !ahead.empty()) {
      // A ">" right after a full text still belongs to it.
      const std::string_view window = ahead.substr(0, std::min(ahead.size(), kMaxTagText + 1));
      if (const void* gt = std::memchr(window.data(), '>', window.size())) {
        const size_t n = static_cast<size_t>(static_cast<const char*>(gt) - window.data()) + 1;
        tag_ = ahead.substr(0, n);
        in.Skip(n);
        return;
      }
    }
    CollectInStore(in);
    tag_ = tagStore_;
  }

  void CollectInStore(ByteSource& in) {
    size_t collected = 0;
    for (;;) {
      std::string_view run = in.Buffered();
      if (run.empty()) {
        if (in.Get() < 0) return;
        in.Unget();
        continue;
      }
      const size_t room = kMaxTagText - collected;
      const std::string_view window = run.substr(0, std::min(run.size(), room + 1));
      if (const void* gt = std::memchr(window.data(), '>', window.size())) {
        const size_t n = static_cast<size_t>(static_cast<const char*>(gt) - window.data()) + 1;
        tagStore_.append(run.data(), n);
        in.Skip(n);
        return;
      }
      const size_t n = std::min(run.size(), room);
      if (n == 0) return;  // full
      tagStore_.append(run.data(), n);
      in.Skip(n);
      collected += n;
    }
  }

  // The tag through the legacy table, then, with MODERN, the references of
  // today's markup in the tag as written, and the CSS of a <style> block.
  InternalCheck HandleTag() {
    const bool inComment = env_.state.tagState == TAG_COMMENT;
    const size_t tagStart = out_.size();
    if (const InternalCheck failed = HandleLegacyTag(); failed != InternalCheck::kNone) return failed;
    // A comment's text is no tag.
    if (!env_.options.page.modern || inComment || tag_.starts_with('!') || !MayHoldModernReferences(tag_))
      return InternalCheck::kNone;
    const std::string_view written = std::string_view(out_).substr(tagStart);
    if (written.starts_with(kPatchBegin)) return InternalCheck::kNone;  // commented out under REMOVE
    if (const InternalCheck failed = modern_.RewriteTag(written, legacyReadAttribute_, rewrittenTag_);
        failed != InternalCheck::kNone)
      return failed;
    if (!rewrittenTag_.empty() && rewrittenTag_ != written) out_.replace(tagStart, std::string::npos, rewrittenTag_);
    if (OpensStyleBlock(tag_) && tag_.ends_with('>')) styleBlock_ = true;
    return InternalCheck::kNone;
  }

  InternalCheck HandleLegacyTag() {
    const PageOptions& page = env_.options.page;
    ScanState& state = env_.state;
    RecognizedTag rec = RecognizeTag(tag_, state, page);
    legacyReadAttribute_ = rec.ref.tagKind != TAG_NONE;
    // With MODERN the reference of a link, image or sound tag is read with
    // today's attribute rules after this; REMOVE and APPLET keep the old ones.
    if (page.modern && !page.removeTags && legacyReadAttribute_ && rec.ref.tagKind != TAG_APPLET) {
      legacyReadAttribute_ = false;
      WriteTagAsRead(out_, tag_);
      return InternalCheck::kNone;
    }
    if (!rec.reference || rec.reference->empty()) {
      WritePlainTag(out_, tag_, state, rec.patchTag, page.removeTags);
      if (state.tagState == TAG_COMMENT && EndsComment(tag_)) state.tagState = TAG_NONE;
      return InternalCheck::kNone;
    }
    bool* kept = state.tagState == TAG_LINK     ? &state.anchorKept
                 : state.tagState == TAG_APPLET ? &state.appletKept
                                                : nullptr;
    if (kept) *kept = true;
    const std::string reference =
        page.modern ? DecodeCharacterReferencesToUtf8(*rec.reference) : DecodeCharacterReferences(*rec.reference);
    if (reference.empty() || reference.front() == '#') {
      WriteTagAsRead(out_, tag_);
      return InternalCheck::kNone;
    }
    const Node& current = *env_.urls.current;
    std::optional<ResolvedReference> resolved;
    if (env_.readBack) resolved = env_.readBack->Lookup(reference, current);
    if (!resolved)
      resolved = page.modern ? ResolveModernReference(reference, current, modern_.baseUrl(), page.fixSlash)
                             : ResolveReference(reference, current, page.fixSlash, env_.out);
    if (!resolved) {
      KeepTag(out_, tag_, state, page.removeTags);
      return InternalCheck::kNone;
    }
    // With MODERN, images are requisites of their page.
    const bool requisite = page.modern && (rec.ref.tagKind == TAG_IMAGE || rec.ref.tagKind == TAG_BACKGROUND);
    FollowResult follow = FollowReference(
        env_.options.follow, env_.urls, resolved->scheme, resolved->host, resolved->port, resolved->path,
        requisite ? DepthRule::kRequisite : DepthRuleFor(rec.ref.tagKind), env_.out, env_.mapReference);
    if (follow.outcome == RefOutcome::kKeep || (follow.outcome == RefOutcome::kAbsolute && page.removeTags)) {
      KeepTag(out_, tag_, state, page.removeTags);
      return InternalCheck::kNone;
    }
    RewriteEnv rewrite{page, env_.urls.meta, current, modern_.PageSourceLink()};
    const LinkForm form = follow.outcome == RefOutcome::kLocal ? LinkForm::kLocal : LinkForm::kAbsolute;
    UrlParts redirectEnd;
    const LinkTarget target = FinalTarget(env_, follow, *resolved, redirectEnd);
    const InternalCheck failed = RewriteLink(out_, tag_, rec.ref, rewrite, form, target.scheme, target.host,
                                             target.port, target.path, target.queued);
    if (failed != InternalCheck::kNone) return failed;
    if (kept) *kept = false;
    return InternalCheck::kNone;
  }

  ScanEnv& env_;
  std::string& out_;
  int outFd_;
  bool writeFailed_ = false;
  // The tag text in hand: a view into the bytes read ahead (which stay put
  // until the next byte is read) or into tagStore_.
  std::string_view tag_;
  std::string tagStore_;
  std::string rewrittenTag_;  // MODERN: the tag in hand as rewritten
  ModernRewriter modern_{env_};
  bool styleBlock_ = false;           // MODERN: inside <style>, collecting its CSS
  bool legacyReadAttribute_ = false;  // the legacy table read an attribute of the tag in hand
  std::string css_;
};

// A rewritten page could not be stored; the caller forgets the document's date.
ScanResult WriteFailed(ScanEnv& env, const std::string& localFile) {
  env.err << "\n! Couldn't write to file '" << localFile << "'";
  return {false, InternalCheck::kNone, true};
}

// Puts the stored bytes back over a partly rewritten file: best effort.
void RestoreStoredBytes(int fd, std::string_view storedBytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, storedBytes)) return;
  (void)::ftruncate(fd, static_cast<off_t>(storedBytes.size()));
}

// A stored page moved to a temporary name beside it, with a new empty file
// at its own name to take the rewritten page.
struct StoredSetAside {
  const std::string& localFile;
  std::string tempName;
  UniqueFd output;

  // The stored page takes its name again.
  void PutBack() { ::rename(tempName.c_str(), localFile.c_str()); }
  // The rewritten page stays; the stored one goes.
  void Drop() { ::unlink(tempName.c_str()); }
};

std::optional<StoredSetAside> SetAside(ScanEnv& env, const std::string& localFile) {
  const size_t slash = localFile.rfind('/');
  StoredSetAside aside{
      localFile, (slash == std::string::npos ? std::string() : localFile.substr(0, slash + 1)) + "trwXXXXXX", {}};
  {
    const UniqueFd temp(::mkstemp(aside.tempName.data()));
    if (!temp.valid() || ::rename(localFile.c_str(), aside.tempName.c_str()) != 0) {
      env.err << "Unable to rename file: " << std::strerror(errno) << "\n";
      if (temp.valid()) ::unlink(aside.tempName.c_str());
      return std::nullopt;
    }
  }
  aside.output.reset(::open(localFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!aside.output.valid()) {
    aside.PutBack();
    return std::nullopt;
  }
  return aside;
}

// Stores `page` in place of the stored file `localFile`, which moves aside
// until the page is written.
ScanResult ReplaceStoredFile(ScanEnv& env, const std::string& localFile, std::string_view page) {
  std::optional<StoredSetAside> aside = SetAside(env, localFile);
  if (!aside) return {false, InternalCheck::kNone};
  if (!WriteAll(aside->output.get(), page)) {
    aside->PutBack();
    return WriteFailed(env, localFile);
  }
  aside->Drop();
  return {true, InternalCheck::kNone};
}

}  // namespace

ScanResult ScanText(ScanEnv& env, std::string_view input, std::string& output) {
  ByteSource in(input);
  Scanner scanner(env, output, -1);
  return scanner.Run(in);
}

ScanResult ScanHeldBody(ScanEnv& env, std::string_view body, std::string& output) {
  if (env.mapDocument) env.mapDocument(env.urls.current->scheme, env.urls.current->host, env.urls.current->path);
  output.clear();
  output.reserve(body.size() + body.size() / 8);
  return ScanText(env, body, output);
}

ScanResult ScanStoredCopy(ScanEnv& env, const std::string& localFile, std::string_view storedBytes) {
  std::string output;
  ScanResult result = ScanHeldBody(env, storedBytes, output);
  if (result.failedCheck != InternalCheck::kNone) return result;  // the stored file stays as it was
  // Written over the stored bytes and cut to size afterwards: truncating the
  // file to nothing first would make the file system flush it on close.
  const UniqueFd file(::open(localFile.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return {false, InternalCheck::kNone};
  if (!WriteAll(file.get(), output) ||
      (output.size() < storedBytes.size() && ::ftruncate(file.get(), static_cast<off_t>(output.size())) != 0)) {
    RestoreStoredBytes(file.get(), storedBytes);
    return WriteFailed(env, localFile);
  }
  return {true, InternalCheck::kNone};
}

ScanResult ScanHtml(ScanEnv& env, const std::string& localFile) {
  // A page that fits in memory is scanned there; the stored file is replaced
  // only when the rewrite differs from it (a kept page rewritten before
  // mostly does not).
  if (std::optional<std::string> stored = ReadWholeFile(localFile, kMaxHeldBody + 1);
      stored && stored->size() <= kMaxHeldBody) {
    std::string output;
    const ScanResult result = ScanHeldBody(env, *stored, output);
    if (result.failedCheck != InternalCheck::kNone || output == *stored) return result;
    return ReplaceStoredFile(env, localFile, output);
  }
  std::optional<StoredSetAside> aside = SetAside(env, localFile);
  if (!aside) return {false, InternalCheck::kNone};
  const UniqueFd input(::open(aside->tempName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) {
    aside->output.reset();
    ::unlink(localFile.c_str());
    aside->PutBack();
    return {false, InternalCheck::kNone};
  }
  if (env.mapDocument) env.mapDocument(env.urls.current->scheme, env.urls.current->host, env.urls.current->path);
  ByteSource in(input.get());
  std::string buffer;
  buffer.reserve(kScanBlockSize * 2);
  Scanner scanner(env, buffer, aside->output.get());
  ScanResult result = scanner.Run(in);
  if (result.failedCheck != InternalCheck::kNone) {  // the program stops: keep the document as it was stored
    aside->PutBack();
    return result;
  }
  scanner.Flush();
  if (scanner.writeFailed()) {  // the stored document takes its place again
    aside->PutBack();
    return WriteFailed(env, localFile);
  }
  aside->Drop();
  result.ok = true;
  return result;
}

}  // namespace trawler
