// The argument readers that the keyword handlers share. Readers that can fail
// return kFatal after writing their fatal message.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "config/config_status.h"

namespace trawler {

// A decimal number read like atoi after leading blanks; negative values give
// 0, values beyond the type saturate.
int32_t ReadNumber(std::string_view argument);
int64_t ReadNumber64(std::string_view argument);

// Kilobytes to bytes, saturating.
int64_t KilobytesToBytes(int64_t kilobytes);

// Stores the first word of `argument` in `member`. No word: "! String
// required" and kFatal. A member that already has a value gets "! String is
// already defined" and is replaced.
ConfigStatus ReadString(std::optional<std::string>& member, std::string_view argument, int line, std::ostream& err);

// The first word into `first` as ReadString does, then the whole rest of the
// argument after the blanks that follow it (inner and trailing blanks kept)
// into `second`, with the same messages.
ConfigStatus ReadTwoStrings(std::optional<std::string>& first, std::optional<std::string>& second,
                            std::string_view argument, int line, std::ostream& err);

}  // namespace trawler
