// Filling word lists from keyword arguments and "@" list files.
#pragma once

#include <string>
#include <string_view>

#include "config/reader.h"
#include "config/settings.h"

namespace trawler {

// Splits `text` at blanks and appends each word to `list` in order. A word
// "@name" appends the words of the list file `name` in its place.
void AppendWords(WordList& list, std::string_view text, const FileLoader& loader);

// Appends the first word of each non-empty line of the list file `name`
// (lines of at most 79 characters, read like configuration lines). Words are
// taken as they stand: no comments, no variables, no nested "@". A file that
// cannot be read appends nothing, silently.
void LoadWordFile(WordList& list, const std::string& name, const FileLoader& loader);

}  // namespace trawler
