// Lists of words: configuration lists and pattern lists.
#pragma once

#include <string>
#include <vector>

namespace trawler {

// Words in the order they were appended.
using WordList = std::vector<std::string>;

}  // namespace trawler
