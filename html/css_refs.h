// References in stylesheets: url(...) values and @import targets, found the
// way a CSS tokenizer reads them, and written back in place.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawler {

struct CssReference {
  // The value as written in the input: inside the quotes, or the unquoted
  // url( ) body without the white space around it (the blank that closes a
  // hex escape belongs to the value).
  size_t start = 0;
  size_t end = 0;
  char quote = 0;       // '"' or '\'' for a quoted value, 0 for an unquoted url(...)
  bool import = false;  // named by @import (url(...) or a bare string)
  std::string url;      // the value with its escapes decoded: what the URL really is
};

// Every reference in `css`, in order: a stylesheet, a <style> block or the
// declarations of a style attribute. Empty values and bad urls give none, nor
// does the namespace name of an @namespace rule. A string or url(...) cut off
// by the end of the text still counts, as it does for a browser. Linear time.
std::vector<CssReference> FindCssReferences(std::string_view css);

// `url` written as a value of the given quote kind so that FindCssReferences
// reads exactly `url` back: in quotes, the quote, "\" and line ends are
// escaped; unquoted, also white space, parentheses, quotes and control bytes.
// A NUL byte, which no CSS escape can give back, is written as "%00".
std::string CssValue(std::string_view url, char quote);

using CssReplacer = std::function<std::optional<std::string>(const CssReference&)>;

// `css` with each reference for which `replace` returns a value other than
// its url written as CssValue(value, quote) in place; every other byte stays
// as written.
std::string RewriteCss(std::string_view css, const CssReplacer& replace);

}  // namespace trawler
