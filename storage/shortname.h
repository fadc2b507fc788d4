// Short local names (8.3) for FAT mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "urls/meta.h"

namespace trawler {

// The short name for a canonical URL text: unique ignoring case among the
// registry's local names. None when every numbered candidate is taken.
std::optional<std::string> link2fn(std::string_view url, std::string_view defaultName, bool iso9660,
                                   const MetaRegistry& registry);

}  // namespace trawler
