// The error log "Trawler.LoG": failed and moved documents, appended forever.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/legacy_texts.h"

namespace trawler {

// "\n<asctime-layout local time>\n<message>\n"
std::string FormatErrorLogEntry(std::string_view message, std::time_t when);

// Appends one entry to the error log in the current directory; a log that
// cannot be opened loses the entry silently.
void LogError(std::string_view message);

}  // namespace trawler
