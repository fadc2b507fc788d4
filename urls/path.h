// Path texts: removing "." and ".." segments, and the trailing-slash rule.
#pragma once

#include <string>

namespace trawler {

// Removes "./" segments, ".." segments with the segment before each, and runs
// of "/". A ".." with nothing before it is dropped; a leading "/" stays.
void SimplifyPath(std::string& path);

// The trailing-slash rule: a path whose text after its last "/" has no "."
// and which does not end with "/" gets a "/" appended.
void AppendSlashWithoutExtension(std::string& path);

}  // namespace trawler
