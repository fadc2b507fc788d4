// Status line and response headers of an HTTP/1.0 answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawler {

struct HeaderField {
  std::string name;
  std::string value;
};

// The response header list of one fetch, in arrival order.
class HeaderList {
 public:
  void Add(std::string name, std::string value);
  // The first entry whose name equals `name` ignoring case, or nullptr.
  const HeaderField* Find(std::string_view name) const;
  // Removes trailing spaces and tabs from every value.
  void TrimValues();
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<HeaderField>::const_iterator begin() const { return entries_.begin(); }
  std::vector<HeaderField>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<HeaderField> entries_;
};

// '#' a digit, '@' an upper-case letter, '$' a lower-case letter, '&' a hex
// digit, '*' the rest of the text; anything else itself.
bool MatchTemplate(std::string_view text, std::string_view pattern);

struct StatusLine {
  bool recognised = false;  // the line matches "HTTP/#.# ### *"
  bool majorIsOne = false;
  int status = 0;
  std::string_view rest;  // from the status code on
};

StatusLine ParseStatusLine(std::string_view line);

// Whether an answer keeps its connection open: HTTP/1.1 and no "close" in
// its Connection field.
bool StaysOpen(std::string_view statusLine, const HeaderList& headers);

enum class HeaderLine { kContinuation, kEnd, kNoColon, kField };

// Classifies one line of the header block; for kField fills name (the text
// before the first ':') and value (after it, leading spaces and tabs skipped).
HeaderLine ParseHeaderLine(std::string_view line, std::string& name, std::string& value);

// The two readings of a Content-Length value: the length it announces, for
// the progress line and the download limit, read as atoi reads it, a negative
// one as 0; and the length that frames the body, only from a plain decimal
// number (blanks around it aside) of at most 18 digits, -1 for anything else.
struct ContentLength {
  int64_t announced = 0;
  int64_t framing = -1;
};

ContentLength ParseContentLength(std::string_view value);

// The realm that a "Basic" WWW-Authenticate value names (at most 79
// characters), or nothing when it is not basic or names no realm.
std::optional<std::string> BasicRealm(std::string_view challenge);

// The User-Agent text for a CHAM index 0..9 (others give index 0).
const char* UserAgent(int cham);

}  // namespace trawler
