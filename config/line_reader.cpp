#include "config/line_reader.h"

namespace trawler {

bool ReadConfigLine(LineCursor& in, size_t bufferSize, std::string& line) {
  const size_t limit = bufferSize > 1 ? bufferSize - 1 : 0;
  line.clear();
  bool atEnd = false;
  for (;;) {
    if (in.pos >= in.text.size()) {
      atEnd = true;
      break;
    }
    char c = in.text[in.pos++];
    if (c == '\n' || c == '\x04') break;
    if (c == '\r') continue;
    if (c == ' ' || c == '\t') {
      // Leading blanks, and blanks after a stored blank, are not stored.
      if (line.empty() || line.back() == ' ') continue;
      c = ' ';
    }
    if (line.size() >= limit) break;  // full: this character is lost
    line.push_back(c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The line is a C text for everything that reads it: it ends at a NUL.
  if (size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
  return atEnd;
}

}  // namespace trawler
