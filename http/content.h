// Content kinds from Content-Type, and the kind filters.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/kinds.h"
#include "http/fetch_options.h"

namespace trawler {

// KIND_OTHER without a Content-Type (pass nullptr-equivalent: an empty view
// with `present` false).
uint8_t ClassifyContentType(std::string_view contentType, bool present);

// Whether the refused kinds take in `kind`. All five refused leaves nothing
// but text and HTML, also kinds that none of them names.
bool KindRefused(const RefusedKinds& refused, uint8_t kind);

}  // namespace trawler
