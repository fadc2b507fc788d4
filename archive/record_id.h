// Identifiers of WARC records.
#pragma once

#include <string>

namespace trawler {

// A new "<urn:uuid:...>" with a random (version 4) UUID in lower case.
std::string NewRecordId();

}  // namespace trawler
