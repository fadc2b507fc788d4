// The option sets of fetching and scanning, taken from the settings once they
// are final.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/settings.h"
#include "html/scan_options.h"
#include "http/fetch_options.h"

namespace trawler {

FetchOptions FetchOptionsFrom(const Settings& settings);
ScanOptions ScanOptionsFrom(const Settings& settings);

// The pause after each request in milliseconds (PAUSE, else NICE seconds).
int64_t PauseMilliseconds(const Settings& settings);

// Requests that may wait for their answers at once: CONNECTIONS, at least 1
// and at most 64 (each holds a socket; a typo must not exhaust them).
size_t ConnectionsAllowed(const Settings& settings);

}  // namespace trawler
