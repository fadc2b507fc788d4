// robots.txt: the Disallow lines that apply to this robot become DENY patterns,
// or, with RFC9309, the host's rules are kept as RFC 9309 reads them; each
// host's robots.txt is requested at most once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/limits.h"
#include "base/word_list.h"
#include "http/fetch.h"
#include "http/fetch_result.h"
#include "http/robots_rules.h"
#include "urls/url.h"

namespace trawler {

// Reads robots.txt text in chunks of any size. Lines end with LF (a CR before
// it is white space); a line longer than kRobotsLineMax characters is read as
// several lines; a last line without a line end counts.
//
// Records: a run of User-agent lines followed by rule lines (Allow, Disallow);
// a User-agent line after a rule line starts the next record. The Disallow
// paths of the records that name this robot (a token beginning with "Trawler")
// apply; when no record names it, those of the records for "*".
class RobotsReader {
 public:
  void Feed(std::string_view bytes);
  // The applying Disallow paths, in file order.
  std::vector<std::string> Finish();

 private:
  void Line(std::string_view line);

  std::string line_;
  bool inRecord_ = false;  // a User-agent line has been seen
  bool recordHasRule_ = false;
  bool recordNamesUs_ = false;
  bool recordNamesAll_ = false;
  bool anyRecordNamesUs_ = false;
  std::vector<std::string> ours_, forAll_;
};

// The Disallow paths of a robots.txt text that apply to this robot, in file order.
std::vector<std::string> DisallowedPaths(std::string_view robotsText);

// "http://<host><path>*": the DENY pattern of one Disallow path. It carries no
// port, so it applies to the host on every port.
std::string RobotsPattern(std::string_view host, std::string_view path);

// Where a robots.txt is asked for: the document's server first, a redirect's target after.
struct RobotsRequest {
  Scheme scheme = Scheme::kHttp;
  std::string host = "";
  int port = 80;
  std::string target = "/robots.txt";  // path and query
};

// What the answer to a robots.txt request told besides its FetchResult.
struct RobotsAnswer {
  int status = 0;           // its status code; 0 when no status line came
  bool emptyBody = false;   // a 2xx answer whose body ended at once: a robots.txt without rules
  RedirectAnswer redirect;  // a redirect with its Location (the result is then kMoved)
};

// The hosts whose robots.txt has been requested, in the order they were met,
// and the current one.
class RobotsRegistry {
 public:
  // True when robots.txt must be consulted for a document of `host`: no current
  // host yet, or the current one differs ignoring case.
  bool NeedsCheck(std::string_view host) const;
  // True when robots.txt of `host` has been asked for already (ignoring case).
  bool Handled(std::string_view host) const;

  // A host handled before (ignoring case) becomes current. Otherwise the host is
  // recorded (handled from now on, whatever follows) and made current, its
  // robots.txt fetched into a fresh temporary file in $TMPDIR (else /tmp)
  // through `fetchToFile`, which returns a FetchResult, and each applying
  // Disallow path appended to `deny` as a RobotsPattern. The temporary file is
  // removed on every path.
  void CheckRobots(const std::string& host, const std::function<FetchResult(const std::string& tempFile)>& fetchToFile,
                   WordList& deny, std::ostream& out, std::ostream& err);

  // With RFC9309, in place of CheckRobots: robots.txt read as RFC 9309 reads it.
  using RobotsFetch =
      std::function<FetchResult(const RobotsRequest& request, const std::string& tempFile, RobotsAnswer& answer)>;
  static constexpr int kMaxRedirects = 5;
  static constexpr int64_t kMaxCrawlDelayMilliseconds = 30'000;  // a longer Crawl-delay counts as this

  // The same once-per-host rule, current host, temporary file and first line
  // as CheckRobots; the rules the answer comes to are kept for the host.
  // 2xx: its text read for "Trawler"; 4xx: everything allowed; a redirect:
  // its Location asked next (any host or scheme), up to kMaxRedirects times;
  // anything else (5xx, no answer, more redirects, a copy that cannot be read):
  // nothing allowed, said in one line on `err`.
  void ReadRules(const RobotsRequest& first, const RobotsFetch& fetch, std::ostream& out, std::ostream& err);

  // Whether a reference to `host` with this path and query may be followed:
  // what the host's rules say; true while they have not been read, and always
  // when only CheckRobots read robots.txt (it keeps no rules).
  bool Allowed(std::string_view host, std::string_view pathAndQuery) const;

  // The host's Crawl-delay in milliseconds, at most kMaxCrawlDelayMilliseconds; 0 without one.
  int64_t CrawlDelayMilliseconds(std::string_view host) const;

  size_t size() const { return hosts_.size(); }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Makes the host current; true when it was met for the first time.
  bool MakeCurrent(const std::string& host);

  std::vector<std::string> hosts_;                        // as the documents' URLs gave them
  std::unordered_map<std::string, size_t> indexByLower_;  // lower-case host -> index in hosts_
  size_t current_ = kNone;
  std::unordered_map<std::string, RobotsRules> rulesByLower_;  // lower-case host -> its rules (RFC 9309 reading)
};

}  // namespace trawler
