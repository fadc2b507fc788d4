// Content kinds from Content-Type, and the kind filters.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/kinds.h"
#include "config/settings.h"

namespace trawler {

// KIND_OTHER without a Content-Type (pass nullptr-equivalent: an empty view
// with `present` false).
uint8_t ClassifyContentType(std::string_view contentType, bool present);

// Whether NOIMG, NOSND, NOAPPLET, NOOTH and NOVIDEO refuse a kind.
bool KindRefused(const Settings& settings, uint8_t kind);

}  // namespace trawler
