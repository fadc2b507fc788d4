// REPORT: one JSON object per line for every URL the run meets and every
// document it asks for, in the order they come, so that why a URL was or was
// not fetched can be read off (with jq, say).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "html/filters.h"
#include "http/fetch_result.h"
#include "urls/queue.h"

namespace trawler {

// What the report says of a fetched document beside its result.
struct DocumentFacts {
  std::string_view statusText = {};  // "404 Not Found"; empty: no answer came
  std::string_view localFile = {};   // where it was stored; empty: nowhere
  std::string_view location = {};    // a redirect's Location, followed or not
  int64_t bytes = 0;
  bool checkOnly = false;
  bool redirectFollowed = false;  // the redirect is taken up (REDIRECTS): "redirected", not "moved"
};

// The text of one reference's line: `url` met on `from` (empty: a start URL).
std::string ReferenceLine(std::string_view url, std::string_view from, int32_t depth, const FollowResult& decision);
// The text of one fetched document's line.
std::string DocumentLine(std::string_view url, std::string_view from, int32_t depth, FetchResult result,
                         const DocumentFacts& facts);

class RunReport {
 public:
  RunReport() = default;
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Creates (or empties) the file; false when it cannot be written.
  bool Open(const std::string& path);
  // Appends a line; the file is flushed at every document, so that a run
  // ended early leaves whole lines.
  void Write(const std::string& line);
  void Flush();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace trawler
