// Server date texts: the old forms rewritten as RFC 1123 text.
#pragma once

#include <string>

#include "base/limits.h"

namespace trawler {

// Rewrites an RFC 850, Roman-month or asctime date as RFC 1123 text; any
// other text stays unchanged. The text is first cut to kMaxDateText.
void NormalizeDate(std::string& text);

}  // namespace trawler
