// Local file names below LOCALPATH for URLs, and the names' character rules.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/limits.h"

namespace trawler {

// Normalises LOCALPATH: space & * + ; < > ? | become "_", a backslash becomes
// "/", in FAT mode "." becomes "_"; then one trailing "/" is removed.
std::string FixLocalPath(std::string_view localPath, bool fatMode);

// Cleans a local name or link in place: character rules and cgi-bin renaming.
void FixCgiName(std::string& text);

// A relative local name with every "/"-separated component that is exactly
// "." written as "_" and exactly ".." as "__"; everything else is kept. Stored
// names and rewritten local links both pass through it so that they agree.
std::string SafeDotComponents(std::string_view relative);

// The local file name of host and path below `base`, without creating anything.
// `base` is used as given; everything after it is cleaned (FixCgiName) and
// "." and ".." components become "_" and "__", so the name stays below `base`.
// A path that ends in "/" (before any "?" or "#") names `defaultName`.
std::string LocalPathFor(std::string_view base, std::string_view host, std::string_view path,
                         std::string_view defaultName);

// Creates every missing directory level of `fileName` (not the file itself),
// after one leading "/", with mode 0777 less the umask. A level that already
// exists as a directory is fine. Any other failure is reported on `err` as
// "! Couldn't create directory <dir> (<errno>)" and deeper levels are not
// tried. Levels listed in `knownDirectories` (when given) are taken as existing;
// levels found or made are added to it. Returns success.
bool CreateDirectoriesFor(const std::string& fileName, std::ostream& err,
                          std::unordered_set<std::string>* knownDirectories = nullptr);

// LocalPathFor and CreateDirectoriesFor. Returns the file name, or nothing
// (after a message on `err`) when it would be longer than kMaxLocalName. A
// directory that could not be created is reported but the name still returned:
// the failure shows again when the file cannot be created.
std::optional<std::string> MakeLocalPath(std::string_view base, std::string_view host, std::string_view path,
                                         std::string_view defaultName, std::ostream& err,
                                         std::unordered_set<std::string>* knownDirectories = nullptr);

// The same for a name that LocalPathFor gave already.
std::optional<std::string> MakeLocalPath(std::string name, std::ostream& err,
                                         std::unordered_set<std::string>* knownDirectories = nullptr);

// A local link written so that a browser, decoding it, arrives at the stored
// name: in the part before the first "?" every "%", "\\", space, control byte
// and byte from 0x80 is percent-encoded. The query is left as it is.
std::string EncodeLinkFilePart(std::string_view link);

// The reverse: percent-escapes decoded in the part before the first "?".
std::string DecodeLinkFilePart(std::string_view link);

// REPL prepared once: a leading "/" added when missing, one trailing "/" removed.
std::string PrepareReplacement(std::string_view repl);

}  // namespace trawler
