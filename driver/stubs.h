// What stands at a local name that pages link to but no document fills: for
// a redirect, an HTML page that forwards to the target's copy when the name
// reads as HTML, otherwise a symbolic link to it; for a document that could
// not be fetched (MODERN), a page that says what happened.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace trawler {

// The path from the directory of the file `from` to the file `to`, both below `base`.
std::string RelativeFilePath(std::string_view base, std::string_view from, std::string_view to);

// The link from the file `from` to the file `to`, both below `base`, relative
// to `from`'s directory and percent-encoded so that a browser arrives at the
// exact file name.
std::string LocalFileLink(std::string_view base, std::string_view from, std::string_view to);

// The forwarding page for a link and the target's URL (shown, not followed).
std::string RedirectStubPage(std::string_view link, std::string_view targetUrl);

enum class StubOutcome {
  kWritten,
  kNotNeeded,  // the target is stored under this very name
  kNoRoom,     // the name is, or must become, a directory
  kFailed,     // reported on the error stream
};

// Replaces whatever file or link stands at `stubFile` with the stub for
// `targetFile` (both below `base`).
StubOutcome WriteRedirectStub(std::string_view base, const std::string& stubFile, const std::string& targetFile,
                              std::string_view targetUrl, bool asPage, std::ostream& err);

// The page put where a document could not be fetched: `what` happened (the
// status line's text, or why no answer came) and the original URL as a link.
std::string FailureStubPage(std::string_view what, std::string_view url);

// Writes `page` at `file` unless a file of another kind stands there (a
// stored copy of an earlier run is kept); a failure stub of an earlier run is
// replaced. False when nothing was written.
bool WriteFailureStub(const std::string& file, std::string_view page);

}  // namespace trawler
