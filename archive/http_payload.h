// The payload of a recorded HTTP message: what its body carries once the
// transfer coding is taken off (a content coding stays).
#pragma once

#include <string>
#include <string_view>

namespace trawler {

// The body as received, dechunked when it is `chunked` (its answer's
// Transfer-Encoding ends in "chunked", as the fetch read it). A chunked body
// cut short gives the data that arrived; one that cannot be read as chunks is
// taken as it is.
std::string HttpPayload(std::string_view body, bool chunked);

}  // namespace trawler
