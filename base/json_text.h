// JSON string literals for text that may hold any byte (URLs from hostile
// pages and servers), for files that tools such as jq read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trawler {

// Appends `bytes` as a JSON string literal, quotes included. Well-formed
// UTF-8 passes as it is; `"` and `\` are escaped, control characters and DEL
// written as \n, \t, ... or \u00XX; a byte that is not part of well-formed
// UTF-8 (a stray continuation byte, an overlong form, a surrogate, a cut
// sequence) is written as \u00XX, the code point of the same value. The result
// is always a valid JSON string.
void AppendJsonString(std::string& out, std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of `bytes`
// (1 to 4), or 0 when it does not start with one.
size_t Utf8SequenceLength(std::string_view bytes);

}  // namespace trawler
