#include "html/refresh.h"

#include <gtest/gtest.h>

#include <string>

namespace trawler {
namespace {

// The content with the URL in brackets; unchanged when there is no URL.
std::string Marked(std::string_view content) {
  const std::optional<RefreshUrl> url = ParseRefresh(content);
  if (!url) return std::string(content);
  EXPECT_LT(url->start, url->end);
  EXPECT_LE(url->end, content.size());
  return std::string(content.substr(0, url->start))
      .append("[")
      .append(content.substr(url->start, url->end - url->start))
      .append("]")
      .append(content.substr(url->end));
}

TEST(ParseRefreshTest, UrlSpan) {
  struct Case {
    const char* content;
    const char* marked;
  } cases[] = {
      {"5; url=a.html", "5; url=[a.html]"},
      {"0;URL='a b.html'", "0;URL='[a b.html]'"},
      {"0, url = \"x\"", "0, url = \"[x]\""},
      {"  3.5 ; a.html", "  3.5 ; [a.html]"},
      {"0 uRl=a.html", "0 uRl=[a.html]"},
      {".5;a.html", ".5;[a.html]"},
      {"1..2.3 a.html", "1..2.3 [a.html]"},
      {" \t5\n;\n url=a.html\r\n", " \t5\n;\n url=[a.html]\r\n"},
      {"0;URL =  a b.html \f", "0;URL =  [a b.html] \f"},
      // Only one separator is skipped; a second one starts the URL.
      {"5;;a.html", "5;[;a.html]"},
      {"5 , ,a.html", "5 , [,a.html]"},
      // Quotes: the URL ends at the matching one, or at the end without it,
      // and white space inside them is not part of it.
      {"0; url='a.html", "0; url='[a.html]"},
      {"0; url='a.html  ", "0; url='[a.html]  "},
      {"0; url=\"a'b.html\" x", "0; url=\"[a'b.html]\" x"},
      {"0; url=' a.html '", "0; url=' [a.html] '"},
      {"0; 'a.html' x", "0; '[a.html]' x"},
      {"0; url=a.html 'x'", "0; url=[a.html 'x']"},
      // Without a complete "url =", the whole rest is the URL, quotes and all.
      {"0; url a.html", "0; [url a.html]"},
      {"0; urla.html", "0; [urla.html]"},
      {"0; urx.html", "0; [urx.html]"},
      {"0; u'x.html'", "0; [u'x.html']"},
      {"0; url", "0; [url]"},
      // Character references are not decoded.
      {"0; url=&quot;a.html&quot;", "0; url=[&quot;a.html&quot;]"},
      // No URL: a delay alone, an empty URL, or no delay at all.
      {"5", "5"},
      {"5; ", "5; "},
      {"5 ,", "5 ,"},
      {"0; url=", "0; url="},
      {"0; url = ''", "0; url = ''"},
      {"0; url=\"  \"x", "0; url=\"  \"x"},
      {"0; url='", "0; url='"},
      {"url=x", "url=x"},
      {"; url=x", "; url=x"},
      {"-1; url=x", "-1; url=x"},
      {"5x; url=x", "5x; url=x"},
      {"0\vurl=x", "0\vurl=x"},
      {"", ""},
      {" \t ", " \t "},
  };
  for (const Case& c : cases) EXPECT_EQ(Marked(c.content), c.marked) << c.content;
}

}  // namespace
}  // namespace trawler
