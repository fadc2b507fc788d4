// A gzip member holding bytes, as one record of a .warc.gz file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trawler {

// The bytes deflated into one complete gzip member; nothing when zlib fails.
std::optional<std::string> GzipMember(std::string_view bytes);

}  // namespace trawler
