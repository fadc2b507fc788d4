// The option sets of fetching and scanning, taken from the settings once they
// are final.
#pragma once

#include "config/settings.h"
#include "html/scan_options.h"
#include "http/fetch_options.h"

namespace trawler {

FetchOptions FetchOptionsFrom(const Settings& settings);
ScanOptions ScanOptionsFrom(const Settings& settings);

}  // namespace trawler
