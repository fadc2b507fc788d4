// Cutting configuration text into logical lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/limits.h"

namespace trawler {

// A read position in text held in memory.
struct LineCursor {
  std::string_view text;
  size_t pos = 0;
};

// Reads one logical line of at most bufferSize-1 characters into `line`:
// leading blanks skipped, each run of spaces and tabs stored as one space,
// carriage returns dropped, the line ended by a line feed, 0x04 or the end of
// the text (not stored). When the line is full, the next character that does
// not end it is dropped and the rest of the physical line becomes the next
// logical line. Trailing spaces are removed; a NUL ends the line's text.
// Returns true when the end of the text was reached while reading.
bool ReadConfigLine(LineCursor& in, size_t bufferSize, std::string& line);

}  // namespace trawler
