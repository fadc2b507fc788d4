// The file-system probe: does the place of the local tree take long names?
#pragma once

#include <string>

namespace trawler {

enum class ProbeResult { kLongNames, kShortNames, kReadOnly };

// The directory the probe works in: the nearest existing directory of
// `localPath` as the grab will use it (cleaned like LOCALPATH, so a backslash
// is a separator). A relative path is taken from the current directory; one
// with no existing component gives ".". A path that is only "/" gives "/".
std::string ProbeDirectory(const std::string& localPath);

// Creates and deletes "BudemePouzivat.Dlouha.Jmena" in ProbeDirectory; when
// that cannot be created, "Pouzij.Fat"; when neither can, the place is read
// only. A file of either name that already exists is overwritten and then
// deleted. Prints nothing: the caller reports the result.
ProbeResult ProbeFileSystem(const std::string& localPath);

}  // namespace trawler
