#include "http/robots.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/file_io.h"
#include "base/kinds.h"
#include "base/limits.h"
#include "base/text.h"
#include "urls/location.h"

namespace trawler {

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// True when `line` begins with `field` (such as "Disallow:", ignoring case); `value` is the text after it.
bool TakeField(std::string_view line, std::string_view field, std::string_view& value) {
  if (!StartsWithNoCase(line, field)) return false;
  value = line.substr(field.size());
  return true;
}

// The value up to the first '#'.
std::string_view BeforeComment(std::string_view value) { return value.substr(0, value.find('#')); }

// Removes the file when it goes out of scope, whatever path is taken.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a new empty file in $TMPDIR (else /tmp); false with errno set on failure.
  bool Create() {
    const char* dir = ::getenv("TMPDIR");
    std::string name = dir && *dir ? dir : "/tmp";
    if (name.back() != '/') name += '/';
    name += "trwXXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::close(fd);
    name_ = std::move(name);
    return true;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

enum class ReadOutcome { kRead, kCannotOpen, kReadFailed };

ReadOutcome ReadRobotsFile(const std::string& name, RobotsReader& reader) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return ReadOutcome::kCannotOpen;
  std::string block(kFileBlockSize, '\0');
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) reader.Feed(std::string_view(block.data(), n));
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? ReadOutcome::kReadFailed : ReadOutcome::kRead;
}

// Creates the temporary file for a robots.txt about to be asked from `host`
// and says so; false (and the message) when it cannot be made.
bool CreateRobotsFile(TempFile& temp, const std::string& host, std::ostream& out, std::ostream& err) {
  if (!temp.Create()) {
    err << "! Couldn't create a temporary file for /robots.txt: " << std::strerror(errno) << "\n";
    return false;
  }
  out << "Trying get /robots.txt from " << host << "\n";
  return true;
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// Asks for robots.txt from `request` on, following redirects: the rules the
// answers come to, or nullopt when none can be told (the host is then closed).
std::optional<RobotsRules> FetchRules(RobotsRequest request, const RobotsRegistry::RobotsFetch& fetch,
                                      std::ostream& out, std::ostream& err) {
  TempFile temp;
  if (!CreateRobotsFile(temp, request.host, out, err)) return std::nullopt;
  for (int redirects = 0;; ++redirects) {
    RobotsAnswer answer;
    const FetchResult result = fetch(request, temp.name(), answer);
    // No status line: the answer was read as a 200.
    if (IsStored(result) && (answer.status == 0 || IsSuccess(answer.status))) {
      std::optional<std::string> text = ReadWholeFile(temp.name(), RobotsRules::kMaxParsed + 1);
      if (!text) {
        err << "! Couldn't read /robots.txt\n";
        return std::nullopt;
      }
      return RobotsRules::Parse(*text, "Trawler");
    }
    if (IsSuccess(answer.status) && answer.emptyBody) return RobotsRules::AllowAll();
    if (answer.status >= 400 && answer.status <= 499) return RobotsRules::AllowAll();
    if (result != FetchResult::kMoved || answer.redirect.status == 0 || redirects == RobotsRegistry::kMaxRedirects)
      return std::nullopt;
    ResolvedLocation next =
        ResolveLocation(answer.redirect.location, request.scheme, request.host, request.port, request.target);
    if (next.refusal != LocationRefusal::kNone) return std::nullopt;
    request = RobotsRequest{next.scheme, std::move(next.host), next.port, std::move(next.path)};
    out << "Redirected (" << answer.redirect.status << ") to "
        << CanonicalUrl(request.scheme, request.host, request.target, request.port) << "\n";
  }
}

}  // namespace

void RobotsReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t room = kRobotsLineMax - line_.size();
    size_t end = bytes.find('\n');
    if (end != std::string_view::npos && end <= room) {
      line_.append(bytes.substr(0, end));
      Line(line_);
      line_.clear();
      bytes.remove_prefix(end + 1);
    } else if (bytes.size() >= room) {
      // The line is full: what has been read so far is handled as a line of its own.
      line_.append(bytes.substr(0, room));
      Line(line_);
      line_.clear();
      bytes.remove_prefix(room);
    } else {
      line_.append(bytes);
      bytes = {};
    }
  }
}

std::vector<std::string> RobotsReader::Finish() {
  if (!line_.empty()) Line(line_);
  line_.clear();
  return anyRecordNamesUs_ ? std::move(ours_) : std::move(forAll_);
}

void RobotsReader::Line(std::string_view line) {
  line = SkipWhite(line);
  if (line.empty() || line[0] == '#') return;
  std::string_view value;
  if (TakeField(line, "User-agent:", value)) {
    if (!inRecord_ || recordHasRule_) {
      inRecord_ = true;
      recordHasRule_ = recordNamesUs_ = recordNamesAll_ = false;
    }
    value = BeforeComment(value);
    for (std::string_view token = FirstWord(value); !token.empty(); token = FirstWord(value)) {
      value = value.substr(token.data() + token.size() - value.data());
      if (token == "*") recordNamesAll_ = true;
      if (StartsWithNoCase(token, "Trawler")) recordNamesUs_ = anyRecordNamesUs_ = true;
    }
    return;
  }
  bool disallow = TakeField(line, "Disallow:", value);
  if (!disallow && !TakeField(line, "Allow:", value)) return;  // other fields neither end nor extend a record
  if (!inRecord_) return;  // rules before the first User-agent line belong to no robot
  recordHasRule_ = true;
  if (!disallow || (!recordNamesUs_ && !recordNamesAll_)) return;
  value = SkipWhite(value);
  size_t end = 0;
  while (end < value.size() && !IsWhite(value[end]) && value[end] != '#') ++end;
  // An empty path ("Disallow:" or "Disallow: # note") excludes nothing.
  if (end == 0) return;
  (recordNamesUs_ ? ours_ : forAll_).emplace_back(value.substr(0, end));
}

std::vector<std::string> DisallowedPaths(std::string_view robotsText) {
  RobotsReader reader;
  reader.Feed(robotsText);
  return reader.Finish();
}

std::string RobotsPattern(std::string_view host, std::string_view path) {
  std::string pattern;
  pattern.reserve(7 + host.size() + path.size() + 1);
  pattern.append("http://").append(host).append(path).push_back('*');
  return pattern;
}

bool RobotsRegistry::NeedsCheck(std::string_view host) const {
  return current_ == kNone || !EqualsNoCase(hosts_[current_], host);
}

bool RobotsRegistry::Handled(std::string_view host) const { return indexByLower_.contains(LowerAscii(host)); }

bool RobotsRegistry::MakeCurrent(const std::string& host) {
  std::string key = LowerAscii(host);
  if (auto found = indexByLower_.find(key); found != indexByLower_.end()) {
    current_ = found->second;
    return false;
  }
  hosts_.push_back(host);
  indexByLower_.emplace(std::move(key), hosts_.size() - 1);
  current_ = hosts_.size() - 1;
  return true;
}

void RobotsRegistry::CheckRobots(const std::string& host,
                                 const std::function<FetchResult(const std::string& tempFile)>& fetchToFile,
                                 WordList& deny, std::ostream& out, std::ostream& err) {
  if (!MakeCurrent(host)) return;

  TempFile temp;
  if (!CreateRobotsFile(temp, host, out, err)) return;
  const FetchResult result = fetchToFile(temp.name());
  if (!IsStored(result)) return;

  RobotsReader reader;
  switch (ReadRobotsFile(temp.name(), reader)) {
    case ReadOutcome::kCannotOpen: err << "! Couldn't open /robots.txt"; return;
    case ReadOutcome::kReadFailed:
      // A file read only in part could select the wrong record: take none of it.
      err << "! Couldn't read /robots.txt\n";
      return;
    case ReadOutcome::kRead: break;
  }
  for (const std::string& path : reader.Finish()) deny.push_back(RobotsPattern(host, path));
}

void RobotsRegistry::ReadRules(const RobotsRequest& first, const RobotsFetch& fetch, std::ostream& out,
                               std::ostream& err) {
  if (!MakeCurrent(first.host)) return;
  std::optional<RobotsRules> rules = FetchRules(first, fetch, out, err);
  if (!rules) {
    err << "! robots.txt of " << first.host << " unreachable: references to " << first.host
        << " are not followed this run\n";
    rules = RobotsRules::DisallowAll();
  }
  rulesByLower_.insert_or_assign(LowerAscii(first.host), std::move(*rules));
}

bool RobotsRegistry::Allowed(std::string_view host, std::string_view pathAndQuery) const {
  if (rulesByLower_.empty()) return true;
  const auto found = rulesByLower_.find(LowerAscii(host));
  return found == rulesByLower_.end() || found->second.Allowed(pathAndQuery);
}

int64_t RobotsRegistry::CrawlDelayMilliseconds(std::string_view host) const {
  if (rulesByLower_.empty()) return 0;
  const auto found = rulesByLower_.find(LowerAscii(host));
  if (found == rulesByLower_.end() || !found->second.crawlDelay()) return 0;
  const double milliseconds = *found->second.crawlDelay() * 1000;
  return milliseconds >= kMaxCrawlDelayMilliseconds ? kMaxCrawlDelayMilliseconds : std::llround(milliseconds);
}

}  // namespace trawler
