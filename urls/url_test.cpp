/*
 * Checks how reference texts are split into URL parts and how parts are joined back into canonical
 * text. A table drives most of the parsing checks by folding result and port into one expected
 * number. Separate tests cover what a single number can't show: untouched output on refusal, the
 * single-slash warning and the cut at a NUL byte. The last test also holds the computed URL length
 * to the size of the text really built.
 */
#include "urls/url.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace trawler {
namespace {

// The table's encoding of a parse: the port of an http URL, 0 for a text that
// is not absolute, -1 for another scheme.
int Encoded(UrlParse parsed, const UrlParts& parts) {
  // Zero and negative codes can't clash with a port, because ParseUrl refuses port 0 and so an
  // absolute URL has at least port 1.
  switch (parsed) {
    case UrlParse::kAbsolute: return parts.port;
    case UrlParse::kNotAbsolute: return 0;
    case UrlParse::kOtherScheme: return -1;
  }
  return -2;
}

struct ParseCase {
  std::string text;
  int result;
  std::string host;  // checked only when result > 0
  std::string path;
  size_t pathEnd = std::string::npos;  // npos: the whole text
};

TEST(ParseUrl, Table) {
  // The first ":" decides the scheme, so "/dir/a:b.html" counts as another scheme, "/dir/a". In
  // the long port, the value stops growing at 99999, already above 65535, so it is refused without
  // overflow.
  const ParseCase cases[] = {
      {"http://a.b.c/x/y.html", 80, "a.b.c", "/x/y.html"},
      {"HTTP://A.B.C:8080", 8080, "A.B.C", "/"},
      {"HtTp://h:81/p", 81, "h", "/p"},
      {"http://h/p?q=1#f", 80, "h", "/p?q=1#f"},
      {"http://a.b.c/x y", 80, "a.b.c", "/x", 14},
      {"http://h/x\"rest", 80, "h", "/x", 10},
      {"http://h/x>rest", 80, "h", "/x", 10},
      {"http://h\tmore", 80, "h", "/", 8},
      {"http://user:pw@h/x", 0, "", ""},  // the ":" ends the host, "pw@h" is no port
      {"http://user@h/x", 80, "user@h", "/x"},
      {"http://", 80, "", "/"},
      {"http://h?x=1", 80, "h?x=1", "/"},
      {"http://h:8080 more", 8080, "h", "/", 13},
      {"http://h:65535/", 65535, "h", "/"},
      // Malformed http URLs and port 0.
      {"http://a.b.c:/x", 0, "", ""},
      {"http://a.b.c:0/x", 0, "", ""},
      {"http://a.b.c:80x/", 0, "", ""},
      {"http://h:65536/", 0, "", ""},
      {"http://h:99999999999999999999999999999999999999/", 0, "", ""},
      {"http:", 0, "", ""},
      {"http:h/x", 0, "", ""},
      // Relative references.
      {"page.html", 0, "", ""},
      {"#top", 0, "", ""},
      {"", 0, "", ""},
      // Every scheme other than http.
      {"https://h/", 443, "h", "/"},
      {"HTTPS://h:8443/x", 8443, "h", "/x"},
      {"https://h:0/", 0, "", ""},
      {"httpss://h/", -1, "", ""},
      {"mailto:someone", -1, "", ""},
      {"ftp://h/", -1, "", ""},
      {"/dir/a:b.html", -1, "", ""},
      {"httpx://h/", -1, "", ""},
      {"htt://h/", -1, "", ""},
      {":x", -1, "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    UrlParts parts;
    std::ostringstream warnings;
    // A value no row expects, so a parse that succeeds without writing the offset fails the check
    // below.
    size_t pathEnd = 12345;
    EXPECT_EQ(Encoded(ParseUrl(c.text, parts, warnings, &pathEnd), parts), c.result);
    // Rows must not use the single-slash form, which would warn; "http:h/x" is refused before the
    // warning is reached.
    EXPECT_EQ(warnings.str(), "");
    if (c.result > 0) {
      EXPECT_EQ(parts.host, c.host);
      EXPECT_EQ(parts.path, c.path);
      EXPECT_EQ(parts.port, c.result);
      EXPECT_EQ(pathEnd, c.pathEnd == std::string::npos ? c.text.size() : c.pathEnd);
    }
  }
}

TEST(ParseUrl, RefusedTextLeavesPartsAlone) {
  UrlParts parts{"keep", "/keep", 99};
  std::ostringstream warnings;
  EXPECT_EQ(ParseUrl("mailto:x", parts, warnings), UrlParse::kOtherScheme);
  // Port 0 is refused only after host and path have been read, so this shows that nothing is
  // stored early.
  EXPECT_EQ(ParseUrl("http://h:0/", parts, warnings), UrlParse::kNotAbsolute);
  EXPECT_EQ(parts.host, "keep");
  EXPECT_EQ(parts.path, "/keep");
  EXPECT_EQ(parts.port, 99);
}

TEST(ParseUrl, SingleSlashWarnsAndStillParses) {
  UrlParts parts;
  std::ostringstream warnings;
  EXPECT_EQ(ParseUrl("http:/a.b.c/x", parts, warnings), UrlParse::kAbsolute);
  EXPECT_EQ(parts.port, 80);
  EXPECT_EQ(parts.host, "a.b.c");
  EXPECT_EQ(parts.path, "/x");
  EXPECT_EQ(warnings.str(), "! Warning: URL syntax error -> http:/a.b.c/x\n");
}

TEST(ParseUrl, NulByteEndsTheText) {
  UrlParts parts;
  std::ostringstream warnings;
  // The explicit length keeps the bytes after the NUL, which a plain literal would lose.
  std::string text("http://h/a\0b c", 14);
  size_t pathEnd = 0;
  EXPECT_EQ(ParseUrl(text, parts, warnings, &pathEnd), UrlParse::kAbsolute);
  EXPECT_EQ(parts.path, "/a");
  EXPECT_EQ(pathEnd, 10u);
  // The cut leaves an empty text with no colon; without it, "\0http" would be taken for another
  // scheme.
  EXPECT_EQ(ParseUrl(std::string("\0http:", 6), parts, warnings), UrlParse::kNotAbsolute);
}

TEST(CanonicalUrl, PortShownUnless80) {
  EXPECT_EQ(CanonicalUrl(Scheme::kHttp, "Host.Example", "/A/b?c", 80), "http://Host.Example/A/b?c");
  EXPECT_EQ(CanonicalUrl(Scheme::kHttp, "h", "/", 8080), "http://h:8080/");
  EXPECT_EQ(CanonicalUrl(Scheme::kHttp, "", "/", 80), "http:///");
  EXPECT_EQ(CanonicalUrl(Scheme::kHttps, "h", "/a", 443), "https://h/a");
  EXPECT_EQ(CanonicalUrl(Scheme::kHttps, "h", "/a", 80), "https://h:80/a");
  // The length is computed separately from the text, so both must agree: for http and 8080, 4 + 3
  // + 4 + 4 plus 5 for ":8080" gives 20. Ports 80 and 443 are each hidden for one scheme and shown
  // for the other.
  for (const int port : {80, 443, 8080, 1, 65535})
    for (const Scheme scheme : {Scheme::kHttp, Scheme::kHttps})
      EXPECT_EQ(CanonicalUrlLength(scheme, "host", "/p?q", port), CanonicalUrl(scheme, "host", "/p?q", port).size())
          << port;
}

}  // namespace
}  // namespace trawler
