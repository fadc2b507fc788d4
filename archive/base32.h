// Base32 text of bytes (RFC 4648), as WARC digests are written.
#pragma once

#include <string>
#include <string_view>

namespace trawler {

// The base32 alphabet A-Z 2-7, padded with '=' to a multiple of 8 characters.
std::string Base32(std::string_view bytes);

}  // namespace trawler
