#include "html/tags.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace trawler {
namespace {

struct Recognition {
  RecognizedTag tag;
  ScanState state;
};

Recognition Recognize(std::string_view text, ScanState state = {}, const PageOptions& options = {}) {
  Recognition r;
  r.state = state;
  r.tag = RecognizeTag(text, r.state, options);
  return r;
}

TEST(RecognizeTag, References) {
  struct Case {
    const char* text;
    const char* reference;  // nullptr: none
  } cases[] = {
      {"A HREF=x.html>", "x.html"},
      {"A HREF=\"x.html\">", "x.html"},
      {"a href = x.html>", "x.html"},
      {"A NAME=top HREF=#s>", "#s"},
      {"A\nHREF=x.html>", "x.html"},
      {"A\tHREF=x.html>", "x.html"},
      {"A\r\n  HREF=x.html>", "x.html"},
      {"A HREF=x.html TITLE=t>", "x.html"},
      {"A HREF='x.html'>", "'x.html'"},  // single quotes are part of the value
      {"A HREF=\"a&amp;b\">", "a&amp;b"},
      {"A HREFLANG=en HREF=x.html>", "x.html"},  // names match as whole words
      {"A HREFLANG=en>", nullptr},
      {"A HREF\t= \"x.html\">", "x.html"},
      {"A TITLE=t>", nullptr},
      {"A HREF=\"\">", nullptr},    // an empty value is no reference
      {"A HREF=x.html", "x.html"},  // the file ended inside the tag
      {"A HREF=", nullptr},
      {"A HREF", nullptr},
      {"A TITLE=x> HREF=y>", nullptr},  // ">" ends the scan
      {"IMG ALT=\"a b\" SRC=p.gif>", "p.gif"},
      {"IMG SRCSET=\"a.gif 1x, b.gif 2x\" SRC=a.gif>", "a.gif"},
      {"IMG SRCSET=a.gif>", nullptr},
      {"img src=\"a.gif\"/>", "a.gif"},
      {"AREA SHAPE=rect HREF=m.html>", "m.html"},
      {"FRAME SRC=f.html>", "f.html"},
      {"FRAMESET SRC=f.html>", "f.html"},
      {"BODY BGCOLOR=white BACKGROUND=bg.gif>", "bg.gif"},
      {"BODY>", nullptr},
      {"BGSOUND SRC=s.wav>", "s.wav"},
      {"SOUND SRC=s.au>", "s.au"},
      {"EMBEND SRC=e.mid>", "e.mid"},
      {"EMBED SRC=e.mid>", nullptr},
      {"ABBR title=x>", nullptr},
      {"APPLET CODEBASE=cls CODE=Foo.class>", "cls/Foo.class"},
      {"APPLET CODEBASE=cls/ CODE=Foo.class>", "cls/Foo.class"},
      {"APPLET CODE=Foo.class CODEBASE=cls>", "cls/Foo.class"},
      {"applet code=Foo.class width=9 codebase=\"cls\">", "cls/Foo.class"},
      {"APPLET CODEBASE=cls CODE=/Foo.class>", "cls/Foo.class"},
      {"APPLET CODE=Foo.class>", "Foo.class"},
      {"APPLET CODE=Foo.class WIDTH=9>", "Foo.class"},
      {"APPLET CODEBASE=cls>", "cls"},
      {"APPLET CODEBASE=cls WIDTH=9>", "cls"},
      {"APPLET WIDTH=9>", nullptr},
      {"APPLET CODE=Foo.class CODEBASE=cls", "cls/Foo.class"},
  };
  for (const Case& c : cases) {
    Recognition r = Recognize(c.text);
    if (c.reference) {
      EXPECT_EQ(r.tag.reference, std::optional<std::string>(c.reference)) << c.text;
    } else {
      EXPECT_EQ(r.tag.reference, std::nullopt) << c.text;
    }
  }
}

TEST(RecognizeTag, StateAndPatchFlag) {
  PageOptions none;
  PageOptions noImg;
  noImg.noImages = true;
  PageOptions noSnd;
  noSnd.noSounds = true;
  PageOptions noApplet;
  noApplet.noApplets = true;

  struct Case {
    const char* name;
    const char* text;
    ScanState before;
    const PageOptions* options;
    int tagStateAfter;
    int refTagKind;  // the kind that goes with a reference: the depth rule reads it
    bool patchTag;
    bool reference;
  } cases[] = {
      {"unknown tag leaves the state", "ABBR title=x>", {TAG_IMAGE}, &none, TAG_IMAGE, TAG_NONE, false, false},
      {"unknown closing tag", "/ABBR>", {TAG_NONE, true, true}, &none, TAG_NONE, TAG_NONE, false, false},
      {"link", "A HREF=x>", {}, &none, TAG_LINK, TAG_LINK, false, true},
      {"FRAMESET counts as FRAME", "FRAMESET ROWS=2>", {}, &none, TAG_LINK, TAG_LINK, false, false},
      {"image kept", "IMG SRC=a.gif>", {}, &none, TAG_IMAGE, TAG_IMAGE, false, true},
      {"NOIMG", "IMG SRC=a.gif>", {}, &noImg, TAG_IMAGE, TAG_NONE, true, false},
      {"NOIMG inside a comment", "IMG SRC=a.gif>", {TAG_COMMENT}, &noImg, TAG_COMMENT, TAG_NONE, false, false},
      {"NOSND", "BGSOUND SRC=s.wav>", {}, &noSnd, TAG_SOUND, TAG_NONE, true, false},
      {"NOSND leaves images", "IMG SRC=a.gif>", {}, &noSnd, TAG_IMAGE, TAG_IMAGE, false, true},
      {"NOAPPLET", "APPLET CODE=F.class>", {}, &noApplet, TAG_APPLET, TAG_NONE, true, false},
      {"/A after a kept anchor", "/A>", {TAG_LINK, true, false}, &none, TAG_ANCHOR_END, TAG_NONE, true, false},
      {"/A without a kept anchor", "/a >", {TAG_LINK, false, true}, &none, TAG_ANCHOR_END, TAG_NONE, false, false},
      {"/APPLET after a kept applet",
       "/APPLET>",
       {TAG_APPLET, false, true},
       &none,
       TAG_APPLET_END,
       TAG_NONE,
       true,
       false},
      {"/APPLET without one", "/applet>", {TAG_APPLET, true, false}, &none, TAG_APPLET_END, TAG_NONE, false, false},
      {"comment start", "!-- x>", {}, &none, TAG_COMMENT, TAG_NONE, false, false},
      {"script start", "SCRIPT LANGUAGE=js>", {}, &none, TAG_COMMENT, TAG_NONE, false, false},
      {"link inside a comment", "A HREF=x.html>", {TAG_COMMENT}, &none, TAG_COMMENT, TAG_NONE, false, false},
      {"comment start inside a comment", "!-- y>", {TAG_COMMENT}, &none, TAG_COMMENT, TAG_NONE, false, false},
      {"comment end", "-- >", {TAG_COMMENT}, &none, TAG_NONE, TAG_NONE, false, false},
      {"script end inside a comment", "/SCRIPT>", {TAG_COMMENT}, &none, TAG_NONE, TAG_NONE, false, false},
      {"comment end outside a comment", "--x>", {TAG_LINK}, &none, TAG_NONE, TAG_NONE, false, false},
  };
  for (const Case& c : cases) {
    Recognition r = Recognize(c.text, c.before, *c.options);
    EXPECT_EQ(r.state.tagState, c.tagStateAfter) << c.name;
    EXPECT_EQ(r.tag.ref.tagKind, c.refTagKind) << c.name;
    EXPECT_EQ(r.tag.patchTag, c.patchTag) << c.name;
    EXPECT_EQ(r.tag.reference.has_value(), c.reference) << c.name;
    EXPECT_EQ(r.state.anchorKept, c.before.anchorKept) << c.name;
  }
}

// The kind that comes with each reference: images and sounds are the kinds
// whose references the depth limit spares.
TEST(RecognizeTag, ReferenceKinds) {
  struct Case {
    const char* text;
    int tagKind;
  } cases[] = {
      {"A HREF=x.html>", TAG_LINK},         {"AREA HREF=m.html>", TAG_LINK},
      {"FRAME SRC=f.html>", TAG_LINK},      {"IMG SRC=p.gif>", TAG_IMAGE},
      {"BGSOUND SRC=s.wav>", TAG_SOUND},    {"SOUND SRC=s.au>", TAG_SOUND},
      {"EMBEND SRC=e.mid>", TAG_SOUND},     {"BODY BACKGROUND=bg.gif>", TAG_BACKGROUND},
      {"APPLET CODE=F.class>", TAG_APPLET},
  };
  PageOptions modern;
  modern.modern = true;
  PageOptions modernRemove = modern;
  modernRemove.removeTags = true;
  for (const Case& c : cases) {
    const Recognition r = Recognize(c.text);
    ASSERT_TRUE(r.tag.reference) << c.text;
    EXPECT_EQ(r.tag.ref.tagKind, c.tagKind) << c.text;
    // With MODERN today's rules read the reference, but an applet's and any under REMOVE.
    const Recognition m = Recognize(c.text, {}, modern);
    EXPECT_EQ(m.tag.ref.tagKind, c.tagKind) << c.text;
    EXPECT_EQ(m.tag.reference.has_value(), c.tagKind == TAG_APPLET) << c.text;
    EXPECT_TRUE(Recognize(c.text, {}, modernRemove).tag.reference) << c.text;
  }
}

TEST(RecognizeTag, NoAppletMarksTheAppletKept) {
  PageOptions noApplet;
  noApplet.noApplets = true;
  Recognition r = Recognize("APPLET CODE=F.class>", {}, noApplet);
  EXPECT_TRUE(r.state.appletKept);
  // So its closing tag is patched as well.
  EXPECT_TRUE(RecognizeTag("/APPLET>", r.state, noApplet).patchTag);
}

TEST(RecognizeTag, ValuePositions) {
  struct Case {
    const char* text;
    std::optional<size_t> start;
    std::optional<char> end;
    std::optional<size_t> start2;
    std::optional<char> end2;
    int tagKind;
  } cases[] = {
      {"A HREF=x.html>", 7, '>', {}, {}, TAG_LINK},
      {"A HREF=\"x.html\" NAME=n>", 8, '"', {}, {}, TAG_LINK},
      {"A HREF = x.html\tNAME=n>", 9, '\t', {}, {}, TAG_LINK},
      {"A HREF=x.html", 7, {}, {}, {}, TAG_LINK},
      {"A HREF=\"\">", 9, '>', {}, {}, TAG_LINK},  // empty: no reference, but the place is known
      {"A TITLE=t>", {}, {}, {}, {}, TAG_LINK},
      {"APPLET CODE=F.class CODEBASE=\"cls\">", 30, '"', 12, ' ', TAG_APPLET},
      {"APPLET CODEBASE=cls CODE=F.class>", 16, ' ', 25, '>', TAG_APPLET},
      {"APPLET CODE=F.class", {}, {}, 12, {}, TAG_APPLET},
      {"!-- x>", {}, {}, {}, {}, TAG_NONE},
  };
  for (const Case& c : cases) {
    TagRef ref = Recognize(c.text).tag.ref;
    EXPECT_EQ(ref.start, c.start) << c.text;
    EXPECT_EQ(ref.end, c.end) << c.text;
    EXPECT_EQ(ref.start2, c.start2) << c.text;
    EXPECT_EQ(ref.end2, c.end2) << c.text;
    EXPECT_EQ(ref.tagKind, c.tagKind) << c.text;
  }

  PageOptions noImg;
  noImg.noImages = true;
  TagRef excluded = Recognize("IMG SRC=a.gif>", {}, noImg).tag.ref;
  EXPECT_EQ(excluded.start, std::nullopt);
  EXPECT_EQ(excluded.tagKind, TAG_NONE);
}

// Every cut of a tag text (as at the end of a file) is handled within the
// text, and the recorded values lie inside it.
TEST(RecognizeTag, TextsCutAnywhere) {
  const char* texts[] = {
      "A HREF=\"x.html\" NAME=n>",
      "APPLET CODE=F.class CODEBASE = \"cls\" WIDTH=9>",
      "BODY BGCOLOR=white BACKGROUND=bg.gif>",
      "IMG ALT=\"a b\" SRC=p.gif>",
      "A\r\nHREF==\"\"x>",
  };
  for (std::string_view full : texts) {
    for (size_t n = 0; n <= full.size(); ++n) {
      std::vector<char> exact(full.begin(), full.begin() + n);  // no terminator to lean on
      std::string_view text(exact.data(), exact.size());
      Recognition r = Recognize(text);
      const TagRef& ref = r.tag.ref;
      for (auto [start, end] : {std::pair{ref.start, ref.end}, std::pair{ref.start2, ref.end2}}) {
        if (!start) continue;
        ASSERT_LE(*start, text.size()) << text;
        if (end) {
          EXPECT_NE(text.find(*end, *start), std::string_view::npos) << text;
        }
      }
      if (r.tag.reference) {
        EXPECT_FALSE(r.tag.reference->empty()) << text;
      }
    }
  }
}

// The node only views `path`: callers pass texts that outlive it.
Node CurrentDocument(std::string_view path) {
  Node node;
  node.host = "www.example.org";
  node.port = 8080;
  node.path = path;
  return node;
}

TEST(ResolveReference, RelativeAndAbsolute) {
  struct Case {
    const char* current;
    std::string_view reference;
    const char* path;
  } cases[] = {
      {"/a/b/c.html", "d.html", "/a/b/d.html"},
      {"/a/b/c.html", "../d.html", "/a/d.html"},
      {"/a/b/c.html", "./d.html", "/a/b/d.html"},
      {"/a/b/c.html", "../../../d.html", "/d.html"},
      {"/a/b/c.html", "sub/", "/a/b/sub/"},
      {"/a/b/c.html", "..", "/a/"},
      {"/a/b/c.html", "q?x=../y", "/a/b/q?x=../y"},  // the query is not simplified
      {"/a/b/c.html", "/x/../y", "/x/../y"},         // absolute paths are not simplified
      {"/a/b/c.html", "sub//d.html", "/a/b/sub/d.html"},
      {"/a/b/", "d.html", "/a/b/d.html"},
      {"/a/b/c.html", "page.html#part?x=1", "/a/b/page.html?x=1"},
      {"/a/b/c.html", "page.html?x=1#part", "/a/b/page.html?x=1"},
      {"/a/b/c.html", "/p.html#top", "/p.html"},
      {"/a/b/c.html", "", "/a/b/"},
      {"/a/b/c.html", "#top", "/a/b/"},
      {"/a/b/c.html", "?page=2", "/a/b/c.html?page=2"},  // a query alone stays with this document
      {"/a/b/c.html?page=1", "?page=2", "/a/b/c.html?page=2"},
      {"/a/cgi?q=1/", "d.html", "/a/d.html"},  // a "/" in the current query names no directory
      {"/cgi?x=a/b", "../y", "/y"},
      {"/", "../x", "/x"},
      {"/", "..", "/"},
      {"/a", "../../x", "/x"},
      {"", "x.html", "/x.html"},  // a current path without "/" still gives a rooted path
      {"/a/b/c.html", std::string_view("d.html\0x", 8), "/a/b/d.html"},  // a NUL byte ends the reference
  };
  for (const Case& c : cases) {
    std::ostringstream warnings;
    auto resolved = ResolveReference(c.reference, CurrentDocument(c.current), false, warnings);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(resolved->path, c.path) << c.current << " + " << c.reference;
    EXPECT_EQ(resolved->host, "www.example.org") << c.reference;
    EXPECT_EQ(resolved->port, 8080) << c.reference;
    EXPECT_EQ(warnings.str(), "") << c.reference;
  }
}

TEST(ResolveReference, AbsoluteHttp) {
  struct Case {
    const char* reference;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://other.net:81/p/q.html", "other.net", 81, "/p/q.html"},
      {"HTTP://other.net/x/../y", "other.net", 80, "/x/../y"},
      {"http://other.net", "other.net", 80, "/"},
      {"http://other.net/p.html?a=1#f?b=2", "other.net", 80, "/p.html?a=1?b=2"},
  };
  for (const Case& c : cases) {
    std::ostringstream warnings;
    auto resolved = ResolveReference(c.reference, CurrentDocument("/a/b/c.html"), false, warnings);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(resolved->host, c.host) << c.reference;
    EXPECT_EQ(resolved->port, c.port) << c.reference;
    EXPECT_EQ(resolved->path, c.path) << c.reference;
  }
}

TEST(ResolveReference, OtherSchemesAreNotResolved) {
  for (const char* reference : {"mailto:a", "ftp://host/file", "javascript:go()", "shttp://host/"}) {
    std::ostringstream warnings;
    EXPECT_EQ(ResolveReference(reference, CurrentDocument("/a/b/c.html"), false, warnings), std::nullopt) << reference;
  }
}

TEST(ResolveReference, TheSchemeIsTheReferencesOrElseThePages) {
  std::ostringstream warnings;
  auto secure = ResolveReference("HTTPS://h/x.html", CurrentDocument("/a/b.html"), false, warnings);
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->scheme, Scheme::kHttps);
  EXPECT_EQ(secure->port, 443);
  Node page = CurrentDocument("/a/b.html");
  page.scheme = Scheme::kHttps;
  page.port = 8443;
  auto relative = ResolveReference("c.html", page, false, warnings);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->scheme, Scheme::kHttps);
  EXPECT_EQ(relative->port, 8443);
  EXPECT_EQ(relative->path, "/a/c.html");
  auto plain = ResolveReference("http://h/", page, false, warnings);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scheme, Scheme::kHttp);
}

TEST(ResolveReference, ParserWarningsGoToTheStream) {
  std::ostringstream warnings;
  auto resolved = ResolveReference("http:/other.net/p.html", CurrentDocument("/"), false, warnings);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->host, "other.net");
  EXPECT_EQ(resolved->path, "/p.html");
  EXPECT_NE(warnings.str().find("URL syntax error"), std::string::npos);
}

TEST(ResolveReference, TrailingSlashRule) {
  struct Case {
    const char* reference;
    const char* path;
  } cases[] = {
      {"doc", "/a/doc/"},
      {"doc.html", "/a/doc.html"},
      {"cgi?q=1", "/a/cgi?q=1/"},
      {"cgi?q=1.5", "/a/cgi?q=1.5"},
      {"sub/", "/a/sub/"},
      {"../dir.d/x", "/dir.d/x/"},
      {"http://other.net/dir", "/dir/"},
      {"http://other.net", "/"},
  };
  for (const Case& c : cases) {
    std::ostringstream warnings;
    auto resolved = ResolveReference(c.reference, CurrentDocument("/a/"), true, warnings);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(resolved->path, c.path) << c.reference;
  }
  std::ostringstream warnings;
  EXPECT_EQ(ResolveReference("doc", CurrentDocument("/a/"), false, warnings)->path, "/a/doc");
}

}  // namespace
}  // namespace trawler
