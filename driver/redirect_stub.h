// What stands at the local name of a document that redirects, so that local
// links to it open the target's copy: an HTML page that forwards to it when
// the name reads as HTML, otherwise a symbolic link to it.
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

}  // namespace trawler
