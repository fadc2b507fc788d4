// The target of <meta http-equiv="refresh" content="...">: where the URL lies
// in the content value, so that the caller can follow it and rewrite it in
// place, keeping the delay and the rest of the text as written.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace trawler {

struct RefreshUrl {
  size_t start = 0, end = 0;  // the URL's span in the content value
};

// The URL of `content` (raw attribute text, character references not
// decoded), read the way browsers read it: white space, a delay (digits, or a
// "." to start with, then digits and dots), then white space, ";" or ",", and
// white space; then an optional "url" in any case, white space, "=" and white
// space; then an optional quote (' or ") that the URL ends at. Without a
// closing quote the URL runs to the end. White space at either end of the URL
// is not part of the span. When "url" is not followed by "=", the URL starts
// at the "u" (as browsers read "0; urlx.html").
//
// Nothing when the value does not start with a delay, when something other
// than white space, ";" or "," follows the delay, or when no URL follows (the
// refresh then reloads the page itself).
std::optional<RefreshUrl> ParseRefresh(std::string_view content);

}  // namespace trawler
