#include "html/css_refs.h"

#include <gtest/gtest.h>

namespace trawler {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// References written compactly: "x" or 'x' for quoted values, (x) for
// unquoted ones, "@" before an import; separated by blanks.
std::string Describe(const std::vector<CssReference>& refs) {
  std::string out;
  for (const CssReference& ref : refs) {
    if (!out.empty()) out += ' ';
    if (ref.import) out += '@';
    out += ref.quote ? ref.quote : '(';
    out += ref.url;
    out += ref.quote ? ref.quote : ')';
  }
  return out;
}

struct Case {
  std::string css;
  std::string refs;
};

void ExpectReferences(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Describe(FindCssReferences(c.css)), c.refs) << c.css;
}

TEST(FindCssReferences, UrlForms) {
  ExpectReferences({
      {"a{background:url(a.png)}", "(a.png)"},
      {"url(\"b c.png\") url('d.png')", "\"b c.png\" 'd.png'"},
      {"url(  e.png\t) url(\n\t\"f.png\"\r\n) url( 'g.png' )", "(e.png) \"f.png\" 'g.png'"},
      {"URL(h.png) Url('i.png') uRl(j)", "(h.png) 'i.png' (j)"},
      {"x:url(a)url(b),url(c)", "(a) (b) (c)"},
      {"url() url(   ) url(\"\") url('') url(k)", "(k)"},
      {"url(\"a\" b)", "\"a\""},  // quoted: the string is the value, whatever follows it
      // Declarations of style attributes.
      {"background: url(img/bg.png) repeat-x; color: red", "(img/bg.png)"},
      {"background-image:url('a b.png')", "'a b.png'"},
  });
}

TEST(FindCssReferences, EscapesAreDecoded) {
  ExpectReferences({
      {R"(url(a\(b\)\ c.png))", "(a(b) c.png)"},
      {R"(url("a\"b") url('it\'s') url("\\"))", R"("a"b" 'it's' "\")"},
      {R"(url("\41 B\42\43"))", "\"ABBC\""},
      {R"(url(\e9t\E9 .png))", "(\xC3\xA9t\xC3\xA9.png)"},
      {R"(url(\10FFFF))", "(\xF4\x8F\xBF\xBF)"},
      {R"(url(\0000410))", "(A0)"},  // at most six hex digits
      // NUL, surrogates and code points beyond Unicode read as U+FFFD.
      {R"(url(\0 x\D800 y\110000 z))", "(" + kReplacement + "x" + kReplacement + "y" + kReplacement + "z)"},
      {"url(a\0b) url(\"c\0d\")"s, "(a" + kReplacement + "b) \"c" + kReplacement + "d\""},
      // The blank after a hex escape is part of it, a CR LF pair too.
      {"url(\\41\r\nb)", "(Ab)"},
      {"url(\\41  )", "(A)"},
      // In a string, an escaped line end is removed.
      {"url(\"a\\\nb\") url('c\\\r\nd') url(\"\\\n\")", "\"ab\" 'cd'"},
  });
}

TEST(FindCssReferences, Imports) {
  ExpectReferences({
      {"@import \"a.css\";", "@\"a.css\""},
      {"@import 'b.css' screen, print;", "@'b.css'"},
      {"@import url(c.css) print;@import url( \"d.css\" ) supports(display: grid);", "@(c.css) @\"d.css\""},
      {"@IMPORT\"e.css\";@Import/* a */\n/* b */URL(f.css);", "@\"e.css\" @(f.css)"},
      // Not the at-keyword, or not followed by a target.
      {"@importx \"g.css\"; @import-x \"h.css\"; @import foo \"i.css\"; @import foo url(j.css)", "(j.css)"},
      {"@import", ""},
      {"@import \"\";", ""},
      // The name of a namespace is no reference.
      {"@namespace url(http://www.w3.org/1999/xhtml); @namespace svg \"http://www.w3.org/2000/svg\";"
       "@namespace url url(x); @namespaces url(k.png)",
       "(k.png)"},
  });
}

TEST(FindCssReferences, CommentsAndStringsHideReferences) {
  ExpectReferences({
      {"/* url(a) @import \"b\"; */ c{d:url(e)}", "(e)"},
      {"a{content:\"url(x)\"} b{content:'@import \"y\";'} c{content:\"\\\"url(z)\"}", ""},
      {"a{content:\"it's\"} b{background:url(b.png)}", "(b.png)"},
      // An unterminated string ends at the line end and gives nothing.
      {"@import \"a.css\n;b{c:url(d)}", "(d)"},
      {"a{content:'url(x)\n} b{c:url(\"e\n)} f{g:url(h)}", "(h)"},
      {"a{} /* unclosed url(x)", ""},
      {"/**/url(a)/*/ url(b) */url(c)", "(a) (c)"},
  });
}

TEST(FindCssReferences, BadUrlsGiveNone) {
  ExpectReferences({
      {"url(a b) url(c)", "(c)"},
      {"url(a\"b) url(a'b) url(a(b) url(c)", "(c)"},
      {"url(a\001b) url(a\177b) url(a\013b) url(c)", "(c)"},
      {"url(a\\\nb) url(c)", "(c)"},         // an escaped line end is no escape here
      {"url(a b\\) url(c)) url(d)", "(d)"},  // an escaped ")" does not end the bad url
      {"url(a b", ""},
  });
}

TEST(FindCssReferences, UrlOnlyAsAWholeName) {
  ExpectReferences({
      {"myurl(a) -webkit-url(b) _url(c) url2(d) 1url(e) #url(f) @url(g) x\xC3\xA9url(h)", ""},
      {".url(a) +url(b) <!--url(c)", "(a) (b) (c)"},
      // An escape continues a name.
      {R"(a\"url(x) \41 url(y) \\url(z) \<!--url(w))", ""},
      {"myurl(a b) url(c)", "(c)"},  // another function: its contents are plain tokens
  });
}

TEST(FindCssReferences, CutOffByTheEnd) {
  ExpectReferences({
      {"a{background:url(a.png", "(a.png)"},
      {"url(  b.png  ", "(b.png)"},
      {"url('c.png", "'c.png'"},
      {"@import \"d.css", "@\"d.css\""},
      {"url(\"e\\", "\"e\""},                  // a backslash at the end is dropped in a string
      {"url(f\\", "(f" + kReplacement + ")"},  // and U+FFFD in a url
  });
}

TEST(FindCssReferences, SpansCoverTheValueAsWritten) {
  struct SpanCase {
    std::string css;
    std::string span;
  } cases[] = {
      {"x:url(  a\\41  );", "a\\41 "}, {"x:url( 'b c' );", "b c"}, {"@import \"d\\\ne.css\";", "d\\\ne.css"},
      {"@import \"f.css", "f.css"},    {"url(g\\", "g\\"},
  };
  for (const SpanCase& c : cases) {
    const auto refs = FindCssReferences(c.css);
    ASSERT_EQ(refs.size(), 1u) << c.css;
    ASSERT_LE(refs[0].start, refs[0].end);
    ASSERT_LE(refs[0].end, c.css.size());
    EXPECT_EQ(c.css.substr(refs[0].start, refs[0].end - refs[0].start), c.span) << c.css;
  }
}

constexpr const char* kStylesheet = R"css(@charset "utf-8";
@import url("reset.css") screen;
/* Web fonts; local() names no file */
@font-face {
  font-family: "Open Sans";
  src: url('../fonts/OpenSans.eot');
  src: local("Open Sans"), url('../fonts/OpenSans.eot?#iefix') format('embedded-opentype'),
       url(../fonts/OpenSans.woff2) format("woff2"),
       url("../fonts/OpenSans.woff") format("woff"),
       url(../fonts/OpenSans.svg#OpenSans) format("svg");
  unicode-range: U+0000-00FF, U+0131;
}
body{background:#fff url(data:image/png;base64,iVBORw0KGgo=) no-repeat;font:13px/1.5 "Helvetica Neue",sans-serif}
.quote:before{content:"\201C url(not-this.png)";background-image:linear-gradient(to bottom,rgba(0,0,0,.5),transparent),URL( "img/icon.png" )}
.nav a:hover { cursor: url(cursors/hand.cur), auto }
@media (min-resolution: 2dppx) { .logo { background-image: url(img/logo@2x.png) } }
)css";

TEST(FindCssReferences, RealisticStylesheet) {
  EXPECT_EQ(Describe(FindCssReferences(kStylesheet)),
            "@\"reset.css\" '../fonts/OpenSans.eot' '../fonts/OpenSans.eot?#iefix' (../fonts/OpenSans.woff2) "
            "\"../fonts/OpenSans.woff\" (../fonts/OpenSans.svg#OpenSans) (data:image/png;base64,iVBORw0KGgo=) "
            "\"img/icon.png\" (cursors/hand.cur) (img/logo@2x.png)");
}

// A scanner that looked again at text it had passed would take hours here.
TEST(FindCssReferences, LinearOnRepeatedPieces) {
  struct Piece {
    std::string text;
    bool eachGivesOne;
  } pieces[] = {
      {"url(x)", true},      {"<!--url(x)", true}, {"url(", false},         {"url(a ", false},
      {"url(a b\\)", false}, {"@import ", false},  {"@import url(", false}, {"@namespace p ", false},
      {"/*", false},         {"\"\\", false},      {"'\n", false},          {"\\41 ", false},
      {"u", false},          {"-url(x)", false},
  };
  constexpr size_t kSize = size_t{1} << 20;
  for (const Piece& piece : pieces) {
    std::string css;
    while (css.size() < kSize) css += piece.text;
    const size_t expected = piece.eachGivesOne ? css.size() / piece.text.size() : 0;
    EXPECT_EQ(FindCssReferences(css).size(), expected) << piece.text;
  }
}

TEST(CssValue, EscapesWhatTheQuoteKindNeeds) {
  struct ValueCase {
    std::string url;
    char quote;
    std::string written;
  } cases[] = {
      {"img/a b.png?x=1#y", '"', "img/a b.png?x=1#y"},
      {"a b(c)'d\"e\\f", 0, R"(a\ b\(c\)\'d\"e\\f)"},
      {"a b(c)'d\"e\\f", '"', R"(a b(c)'d\"e\\f)"},
      {"a b(c)'d\"e\\f", '\'', R"(a b(c)\'d"e\\f)"},
      // Line ends and control bytes as hex escapes; the blank keeps a hex digit after one apart.
      {"\t\n1\x7F", 0, "\\9 \\a 1\\7f "},
      {"\t\n1\x7F\r\f", '"', "\t\\a 1\x7F\\d \\c "},
      {"a\0b"s, 0, "a%00b"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(CssValue(c.url, c.quote), c.written) << c.url;
}

TEST(RewriteCss, UnchangedUrlsKeepTheirBytes) {
  const std::string inputs[] = {
      kStylesheet,
      R"(url(\41 b) url("a\"b") url('c\
d') url(  e  ) @import 'f.css)",
      "url(a b) url(\"x\n url(g\\",
  };
  for (const std::string& css : inputs) {
    EXPECT_EQ(RewriteCss(css, [](const CssReference& ref) { return ref.url; }), css);
    EXPECT_EQ(RewriteCss(css, [](const CssReference&) { return std::nullopt; }), css);
  }
}

TEST(RewriteCss, ReplacesOnlyTheValues) {
  const std::string css = "@import \"a.css\";b{background:url( x.png ) no-repeat}c{d:url(k.png)}";
  const std::string out = RewriteCss(css, [](const CssReference& ref) -> std::optional<std::string> {
    if (ref.url == "a.css") return "../a.css";
    if (ref.url == "x.png") return "img/x y.png";
    return std::nullopt;
  });
  EXPECT_EQ(out, "@import \"../a.css\";b{background:url( img/x\\ y.png ) no-repeat}c{d:url(k.png)}");
}

TEST(RewriteCss, HostileReplacementsReadBackExactly) {
  const std::string inputs[] = {
      "@import \"a\"; @import url(b) ; x{y:url( c ) url('d') url(\"e\")}",
      "@import 'f",
      "x{y:url(g",
      "x{y:url(  h  ",
  };
  const std::string replacements[] = {
      "a b",      "x\"y'z", "(p)", "back\\slash", "line\nend\r\n\f", "tab\there",
      "\x01\x7F", "\n1",    " ",   "\\",          "\xC3\xA9",        "\"",
  };
  for (const std::string& css : inputs) {
    const auto before = FindCssReferences(css);
    for (const std::string& replacement : replacements) {
      const std::string out = RewriteCss(css, [&](const CssReference&) { return replacement; });
      const auto after = FindCssReferences(out);
      ASSERT_EQ(after.size(), before.size()) << out;
      for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].url, replacement) << out;
        EXPECT_EQ(after[i].quote, before[i].quote) << out;
        EXPECT_EQ(after[i].import, before[i].import) << out;
      }
    }
  }
}

}  // namespace
}  // namespace trawler
