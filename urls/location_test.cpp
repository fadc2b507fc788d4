#include "urls/location.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/text.h"

namespace trawler {
namespace {

// The target as its canonical URL, or "refused: " and the reason.
std::string Resolved(std::string_view location, Scheme scheme = Scheme::kHttp, std::string_view host = "a",
                     int port = 80, std::string_view path = "/b/c/d;p?q") {
  const ResolvedLocation target = ResolveLocation(location, scheme, host, port, path);
  if (target.refusal != LocationRefusal::kNone) return Concat({"refused: the location ", RefusalText(target.refusal)});
  return CanonicalUrl(target.scheme, target.host, target.path, target.port);
}

struct Case {
  std::string location;
  std::string expected;
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Resolved(c.location), c.expected) << "Location: " << c.location;
}

// The examples of RFC 3986 (section 5.4) with their base http://a/b/c/d;p?q.
TEST(ResolveLocation, NormalExamples) {
  ExpectAll({
      {"g:h", "refused: the location is not an http or https URL"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},  // RFC: "http://g"; the path is never empty here
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},  // RFC: with "#s"; fragments are dropped here and below
      {"g#s", "http://a/b/c/g"},
      {"g?y#s", "http://a/b/c/g?y"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y"},
      {"", "refused: the location is empty"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
  });
}

TEST(ResolveLocation, AbnormalExamples) {
  ExpectAll({
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/../x", "http://a/b/c/g"},
      {"http:g", "refused: the location is malformed"},
  });
}

// Beyond the usual examples: absolute paths and URLs are simplified too, runs
// of "/" collapse, and the query is kept as written.
TEST(ResolveLocation, PathsAreSimplified) {
  ExpectAll({
      {"g//h", "http://a/b/c/g/h"},  // RFC 3986 keeps "g//h"
      {"//g/x/../y/./z", "http://g/y/z"},
      {"http://g/../../x", "http://g/x"},
      {"HTTP://g", "http://g/"},
      {"http://g?x=/../y", "http://g/?x=/../y"},  // the host ends at "?"
      {"/x?a//b#c?d", "http://a/x?a//b"},
      {"  \t/x y\t ", "http://a/x%20y"},  // outer blanks go, inner ones are escaped
  });
}

TEST(ResolveLocation, SchemesAndPorts) {
  const struct {
    std::string location;
    Scheme baseScheme;
    int basePort;
    std::string expected;
  } cases[] = {
      {"/x", Scheme::kHttps, 443, "https://a/x"},
      {"/x", Scheme::kHttps, 8443, "https://a:8443/x"},
      {"//g", Scheme::kHttps, 443, "https://g/"},
      {"//g:8443/x", Scheme::kHttps, 443, "https://g:8443/x"},
      {"//g:443/x", Scheme::kHttp, 80, "http://g:443/x"},  // the port belongs to the authority, not the scheme
      {"http://g/x", Scheme::kHttps, 443, "http://g/x"},
      {"http://g:8080", Scheme::kHttps, 443, "http://g:8080/"},
      {"https://g:443/x", Scheme::kHttp, 80, "https://g/x"},
      {"hTTpS://G:0443/x", Scheme::kHttp, 8080, "https://G/x"},
      {"https://g:80/x", Scheme::kHttp, 80, "https://g:80/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Resolved(c.location, c.baseScheme, "a", c.basePort, "/d/p"), c.expected) << c.location;

  const ResolvedLocation target = ResolveLocation("https://h.example:8443/p?q", Scheme::kHttp, "a", 80, "/");
  EXPECT_EQ(target.refusal, LocationRefusal::kNone);
  EXPECT_EQ(target.scheme, Scheme::kHttps);
  EXPECT_EQ(target.host, "h.example");
  EXPECT_EQ(target.port, 8443);
  EXPECT_EQ(target.path, "/p?q");
}

TEST(ResolveLocation, HostileValuesAreRefused) {
  const std::string tooLong(kMaxUrlLength + 1, 'a');
  ExpectAll({
      {"/a\r\nSet-Cookie: x", "refused: the location holds control characters"},
      {std::string("/a\0b", 4), "refused: the location holds control characters"},
      {"/a\tb", "refused: the location holds control characters"},
      {"/a\x7f", "refused: the location holds control characters"},
      {"\r", "refused: the location holds control characters"},
      {tooLong, "refused: the location is too long"},
      {"javascript:alert(1)", "refused: the location is not an http or https URL"},
      {"ftp://h/x", "refused: the location is not an http or https URL"},
      {"data:text/html,x", "refused: the location is not an http or https URL"},
      {"mailto:a@b", "refused: the location is not an http or https URL"},
      {"localhost:8080/x", "refused: the location is not an http or https URL"},
      {"https+x://h/", "refused: the location is not an http or https URL"},
      {"", "refused: the location is empty"},
      {"   ", "refused: the location is empty"},
      {" \t ", "refused: the location is empty"},
      {"http://", "refused: the location is malformed"},
      {"//", "refused: the location is malformed"},
      {"///x", "refused: the location is malformed"},
      {"http://:80/", "refused: the location is malformed"},
      {"http:foo", "refused: the location is malformed"},
      {"http:/h/x", "refused: the location is malformed"},
      {"http://h:/x", "refused: the location is malformed"},
      {"http://h:0/", "refused: the location is malformed"},
      {"http://h:65536/", "refused: the location is malformed"},
      {"http://h:80x/", "refused: the location is malformed"},
      {"http://user:pw@h/", "refused: the location is malformed"},
      {"http://user@h/", "refused: the location is malformed"},
      {"http://a b/", "refused: the location is malformed"},
      {"http://a\"b/", "refused: the location is malformed"},
      {"http://h%41/", "refused: the location is malformed"},
      {"http://caf\xC3\xA9/", "refused: the location is malformed"},
  });
}

TEST(ResolveLocation, UnsafeBytesComeBackEscaped) {
  ExpectAll({
      {"/caf\xC3\xA9 x", "http://a/caf%C3%A9%20x"},
      {"http://h/a b?q=c d\xFF", "http://h/a%20b?q=c%20d%FF"},
      {"/a\"b>c<d", "http://a/a%22b%3Ec<d"},
      {"/%41%zz%", "http://a/%41%zz%"},  // escapes are neither decoded nor checked
      {"?%20 x", "http://a/b/c/d;p?%20%20x"},
  });
  // The base comes from this system, but whatever it carries is escaped too.
  EXPECT_EQ(Resolved("g", Scheme::kHttp, "a", 80, "/x y\x01/d"), "http://a/x%20y%01/g");
  EXPECT_EQ(Resolved("#f", Scheme::kHttp, "a", 80, "/d?q#old"), "http://a/d?q");
}

TEST(ResolveLocation, TargetLengthIsBounded) {
  // An absolute URL of the longest length resolves to itself; one byte more is refused.
  const std::string longest = "http://h/" + std::string(kMaxUrlLength - 9, 'x');
  EXPECT_EQ(Resolved(longest), longest);
  EXPECT_EQ(Resolved(longest + "x"), "refused: the location is too long");
  // The value itself is short enough, but the escapes or the base's directory make the target too long.
  EXPECT_EQ(Resolved("/" + std::string(400, ' ') + "x"), "refused: the location is too long");
  EXPECT_EQ(Resolved("g", Scheme::kHttp, "a", 80, "/" + std::string(kMaxUrlLength - 10, 'd') + "/"),
            "refused: the location is too long");
}

TEST(PrintableExcerpt, EscapesAndCuts) {
  const struct {
    std::string text;
    size_t maxBytes;
    std::string expected;
  } cases[] = {
      {"/a\r\nSet-Cookie: x", 60, "/a%0D%0ASet-Cookie: x"},
      {std::string("\0\x1f\x7f\x80\xff~ %", 8), 60, "%00%1F%7F%80%FF~ %"},
      {"abcdef", 3, "abc..."},
      {"abc", 3, "abc"},
      {"\x01\x02\x03", 2, "%01%02..."},  // the cut counts input bytes
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableExcerpt(c.text, c.maxBytes), c.expected) << c.text;
}

}  // namespace
}  // namespace trawler
