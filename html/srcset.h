// The image candidates of a srcset attribute (<img srcset>, <source srcset>):
// where each candidate's URL lies in the value, so that the caller can follow
// it and rewrite it in place, keeping descriptors and separators as written.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace trawler {

struct SrcsetCandidate {
  size_t start = 0, end = 0;  // the URL's span in the value
};

// The candidates of `value` (raw attribute text, character references not
// decoded) in order, split the way browsers split them: white space and commas
// before a candidate are skipped; the URL is the following run of non-white
// bytes less any commas it ends with (those end the candidate); otherwise the
// descriptors run to the next comma outside parentheses. Descriptors are not
// checked, so a candidate with descriptors a browser would refuse is still
// listed. Every span is non-empty, holds no white space and does not start or
// end with a comma.
std::vector<SrcsetCandidate> ParseSrcset(std::string_view value);

}  // namespace trawler
