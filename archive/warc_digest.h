// Digests as WARC headers carry them.
#pragma once

#include <string>
#include <string_view>

namespace trawler {

// "sha1:" and the base32 text of the bytes' SHA-1.
std::string Sha1Digest(std::string_view bytes);

}  // namespace trawler
