#include "html/rewrite.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/localpath.h"
#include "urls/url.h"

namespace trawler {
namespace {

// The reference of a one-value tag: where `value` begins, ended by the
// character after it (none when it runs to the text's end).
TagRef ValueRef(std::string_view tag, std::string_view value) {
  TagRef ref;
  ref.tagKind = TAG_LINK;
  const size_t at = tag.find(value);
  ref.start = at;
  if (at + value.size() < tag.size()) ref.end = tag[at + value.size()];
  return ref;
}

// The value of `attribute` ("CODE=" or "CODEBASE=") in an APPLET tag; empty: absent.
void AddAppletValue(std::string_view tag, std::string_view attribute, std::string_view value,
                    std::optional<size_t>& start, std::optional<char>& end) {
  if (value.empty()) return;
  const size_t at = tag.find(value, tag.find(attribute) + attribute.size());
  start = at;
  if (at + value.size() < tag.size()) end = tag[at + value.size()];
}

TagRef AppletRef(std::string_view tag, std::string_view codebase, std::string_view code) {
  TagRef ref;
  ref.tagKind = TAG_APPLET;
  AddAppletValue(tag, "CODEBASE=", codebase, ref.start, ref.end);
  AddAppletValue(tag, "CODE=", code, ref.start2, ref.end2);
  return ref;
}

struct Followed {
  std::string host = "h";
  int port = 80;
  std::string path;
};

class Rewrite : public ::testing::Test {
 protected:
  Rewrite() {
    current.host = "h";
    current.path = "/a/x.html";
  }

  // Runs RewriteLink; the written text, or the failed check prefixed with "!".
  std::string Run(std::string_view tag, const TagRef& ref, LinkForm form, const Followed& f) {
    std::string out = "<";
    RewriteEnv env{options, meta, current};
    if (const InternalCheck failed = RewriteLink(out, tag, ref, env, form, Scheme::kHttp, f.host, f.port, f.path);
        failed != InternalCheck::kNone)
      return std::string("!") + InternalCheckExpression(failed) + (out == "<" ? "" : " (and wrote " + out + ")");
    return out.substr(1);
  }

  PageOptions options;
  MetaRegistry meta;
  Node current;
};

struct LocalCase {
  const char* name;
  std::function<void(PageOptions&)> configure;
  std::string expected;
};

TEST_F(Rewrite, LocalFormsOfAFollowedLink) {
  meta.Append("http://h/a/b.html", 0, "INDEX0.HTM");
  const std::vector<LocalCase> cases = {
      {"default", [](PageOptions&) {}, "A HREF=/h/a/b.html>"},
      {"repl", [](PageOptions& o) { o.linkPrefix = "/mirror"; }, "A HREF=/mirror/h/a/b.html>"},
      {"empty repl", [](PageOptions& o) { o.linkPrefix = ""; }, "A HREF=/h/a/b.html>"},
      {"client", [](PageOptions& o) { o.relativeLinks = true; }, "A HREF=b.html>"},
      {"client before repl",
       [](PageOptions& o) {
         o.relativeLinks = true;
         o.linkPrefix = "/mirror";
       },
       "A HREF=b.html>"},
      {"swslash", [](PageOptions& o) { o.backslashes = true; }, "A HREF=\\h\\a\\b.html>"},
      {"swslash with repl",
       [](PageOptions& o) {
         o.backslashes = true;
         o.linkPrefix = "/mirror";
       },
       "A HREF=\\mirror\\h\\a\\b.html>"},
      {"fat", [](PageOptions& o) { o.shortNames = true; }, "A HREF=INDEX0.HTM>"},
      {"fat before client",
       [](PageOptions& o) {
         o.shortNames = true;
         o.relativeLinks = true;
       },
       "A HREF=INDEX0.HTM>"},
  };
  const std::string tag = "A HREF=b.html>";
  for (const LocalCase& c : cases) {
    options = PageOptions{};
    c.configure(options);
    EXPECT_EQ(Run(tag, ValueRef(tag, "b.html"), LinkForm::kLocal, {.path = "/a/b.html"}), c.expected) << c.name;
  }
}

TEST_F(Rewrite, TextAroundTheValueStaysWhereItWas) {
  meta.Append("http://h/a/b.html", 0, std::nullopt);
  struct Case {
    std::string tag, value, expected;
  };
  const std::vector<Case> cases = {
      {"A HREF=\"b.html\">", "b.html", "A HREF=\"/h/a/b.html\">"},
      {"A HREF=\"b.html\" TARGET=_top>", "b.html", "A HREF=\"/h/a/b.html\" TARGET=_top>"},
      {"A NAME=x\r\n HREF = b.html\tclass=k>", "b.html", "A NAME=x\r\n HREF = /h/a/b.html\tclass=k>"},
      {"IMG SRC=b.html>", "b.html", "IMG SRC=/h/a/b.html>"},
      // The file ended inside the tag: no ending character, nothing after it.
      {"A HREF=b.html", "b.html", "A HREF=/h/a/b.html"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.tag, ValueRef(c.tag, c.value), LinkForm::kLocal, {.path = "/a/b.html"}), c.expected) << c.tag;
}

TEST_F(Rewrite, ClientLinksAreRelativeToTheCurrentDocument) {
  struct Case {
    std::string currentPath;
    Followed target;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/a/x.html", {.host = "k", .path = "/c.html"}, "../../k/c.html"},
      {"/a/x.html", {.path = "/a/s/d.html"}, "s/d.html"},
      {"/a/b/x.html", {.path = "/e.html"}, "../../e.html"},
      {"/a/x.html", {.path = "/a/"}, "./"},
      // The port takes no part in local links.
      {"/a/x.html", {.port = 8080, .path = "/a/p.html"}, "p.html"},
      // The cgi-bin renaming is seen on both sides.
      {"/x.html", {.path = "/cgi-bin/search"}, "cgi-out/tearch"},
      {"/cgi-bin/search", {.path = "/cgi-bin/run"}, "sun"},
      // A "/" in the current document's query is not a directory level.
      {"/q?x=a/b", {.path = "/a/b.html"}, "a/b.html"},
  };
  options.relativeLinks = true;
  for (const Case& c : cases) {
    meta.Append(CanonicalUrl(Scheme::kHttp, c.target.host, c.target.path, c.target.port), 0, std::nullopt);
    current.path = c.currentPath;
    const std::string tag = "A HREF=r>";
    EXPECT_EQ(Run(tag, ValueRef(tag, "r"), LinkForm::kLocal, c.target), "A HREF=" + c.expected + ">")
        << c.currentPath << " -> " << c.target.path;
  }
  options.backslashes = true;
  current.path = "/a/x.html";
  EXPECT_EQ(Run("A HREF=r>", ValueRef("A HREF=r>", "r"), LinkForm::kLocal, {.host = "k", .path = "/c.html"}),
            "A HREF=..\\..\\k\\c.html>");
}

TEST_F(Rewrite, LocalLinksNameTheStoredFiles) {
  struct Case {
    std::string tag, value;
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Queued without its query.
      {"A HREF=/cgi-bin/search?q=1>", "/cgi-bin/search?q=1", "/cgi-bin/search", "A HREF=/h/cgi-out/tearch>"},
      {"A HREF=../b.html>", "../b.html", "/a/../b.html", "A HREF=/h/a/__/b.html>"},
      {"A HREF=/./c.html>", "/./c.html", "/./c.html", "A HREF=/h/_/c.html>"},
      // The query is not a file name: its dots stay.
      {"A HREF=/d.html?p=../x>", "/d.html?p=../x", "/d.html?p=../x", "A HREF=/h/d.html?p=../x>"},
      {"A HREF=\"/A b&c (1).htm\">", "/A b&c (1).htm", "/A b&c (1).htm", "A HREF=\"/h/A_b_c__1_.htm\">"},
  };
  for (const Case& c : cases) {
    meta.Append("http://h" + c.path, 0, std::nullopt);
    EXPECT_EQ(Run(c.tag, ValueRef(c.tag, c.value), LinkForm::kLocal, {.path = c.path}), c.expected) << c.tag;
  }
}

// A browser decodes a link before it opens the file: every "%" (and any byte
// it would decode or read as syntax) of the stored name is encoded in the
// link, in each local form; the query stays as it was.
TEST_F(Rewrite, LocalLinksArriveAtTheExactStoredName) {
  const std::string tag = "IMG SRC=\"x\">";
  const std::string path = "/a/q%20r%C3%A9.gif?s=%20&t=1";
  meta.Append("http://h" + path, 0, std::nullopt);
  meta.Append("http://h/a/b\\c.html", 0, std::nullopt);
  const LocalCase cases[] = {
      {"default", [](PageOptions&) {}, "IMG SRC=\"/h/a/q%2520r%25C3%25A9.gif?s=%20&t=1\">"},
      {"client", [](PageOptions& o) { o.relativeLinks = true; }, "IMG SRC=\"q%2520r%25C3%25A9.gif?s=%20&t=1\">"},
      {"repl", [](PageOptions& o) { o.linkPrefix = "/m%20x"; },
       "IMG SRC=\"/m%20x/h/a/q%2520r%25C3%25A9.gif?s=%20&t=1\">"},
  };
  for (const LocalCase& c : cases) {
    options = PageOptions{};
    c.configure(options);
    EXPECT_EQ(Run(tag, ValueRef(tag, "x"), LinkForm::kLocal, {.path = path}), c.expected) << c.name;
  }
  options = PageOptions{};
  EXPECT_EQ(Run(tag, ValueRef(tag, "x"), LinkForm::kLocal, {.path = "/a/b\\c.html"}), "IMG SRC=\"/h/a/b%5Cc.html\">");
}

TEST_F(Rewrite, DefaultLocalLinkAgreesWithTheStoredName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"h", "/a/b.html"},    {"h", "/cgi-bin/search"},     {"h", "/CGI-BIN/run.pl"},
      {"h", "/cgi-bin/zap"}, {"h", "/a/../../etc/passwd"}, {"h", "/./x"},
      {"..", "/x.html"},     {"h", "/docs/A b&c (1).htm"}, {"h", "/a/"},
  };
  for (const auto& [host, path] : cases) {
    const std::string stored = LocalPathFor("/grab", host, path, "index.html");
    std::string link = DefaultLocalLink(host, path);
    if (link.ends_with('/')) link += "index.html";
    EXPECT_EQ("/grab" + link, stored) << host << path;
  }
  EXPECT_EQ(DefaultLocalLink("h", "/x.cgi?a=1"), "/h/x.cgi?a=1");
}

TEST_F(Rewrite, FatNamesAreCleanedLikeTheStoredNames) {
  options.shortNames = true;
  meta.Append("http://h/a/..", 0, "..");
  EXPECT_EQ(Run("A HREF=..>", ValueRef("A HREF=..>", ".."), LinkForm::kLocal, {.path = "/a/.."}), "A HREF=__>");
}

TEST_F(Rewrite, AbsoluteFormIsTheCanonicalUrl) {
  current.port = 8080;
  const std::string tag = "A HREF=x.cgi?a=1>";
  EXPECT_EQ(Run(tag, ValueRef(tag, "x.cgi?a=1"), LinkForm::kAbsolute, {.port = 8080, .path = "/x.cgi?a=1"}),
            "A HREF=http://h:8080/x.cgi?a=1>");
  EXPECT_EQ(Run(tag, ValueRef(tag, "x.cgi?a=1"), LinkForm::kAbsolute, {.path = "/x.cgi?a=1"}),
            "A HREF=http://h/x.cgi?a=1>");
  // No registry entry needed, and the local-form options do not apply.
  options.backslashes = options.relativeLinks = options.shortNames = true;
  options.linkPrefix = "/mirror";
  EXPECT_EQ(Run(tag, ValueRef(tag, "x.cgi?a=1"), LinkForm::kAbsolute, {.path = "/x.cgi?a=1"}),
            "A HREF=http://h/x.cgi?a=1>");
}

TEST_F(Rewrite, UnknownLocalTargetIsWrittenAsRead) {
  const std::string tag = "A HREF=\"b.html\">";
  EXPECT_EQ(Run(tag, ValueRef(tag, "b.html"), LinkForm::kLocal, {.path = "/a/b.html"}), tag);
  // The entry is found by the canonical URL, port included.
  meta.Append("http://h:8080/a/b.html", 0, std::nullopt);
  EXPECT_EQ(Run(tag, ValueRef(tag, "b.html"), LinkForm::kLocal, {.path = "/a/b.html"}), tag);
  EXPECT_EQ(Run(tag, ValueRef(tag, "b.html"), LinkForm::kLocal, {.port = 8080, .path = "/a/b.html"}),
            "A HREF=\"/h/a/b.html\">");
}

TEST_F(Rewrite, FatEntryWithoutShortNameFailsTheCheck) {
  options.shortNames = true;
  meta.Append("http://h/a/b.html", 0, std::nullopt);
  const std::string tag = "A HREF=b.html>";
  EXPECT_EQ(Run(tag, ValueRef(tag, "b.html"), LinkForm::kLocal, {.path = "/a/b.html"}), "!qq != NULL");
}

TEST_F(Rewrite, AppletCodebaseAndCode) {
  struct Case {
    const char* name;
    std::function<void(PageOptions&)> configure;
    std::string tag, codebase, code, path;
    LinkForm form;
    std::string expected;
  };
  const auto none = [](PageOptions&) {};
  const auto fat = [](PageOptions& o) { o.shortNames = true; };
  const std::vector<Case> cases = {
      {"both", none, "APPLET CODEBASE=cls CODE=Foo.class WIDTH=9>", "cls", "Foo.class", "/a/cls/Foo.class",
       LinkForm::kLocal, "APPLET CODEBASE=/h/a/cls CODE=Foo.class WIDTH=9>"},
      {"fat", fat, "APPLET CODEBASE=cls CODE=Foo.class WIDTH=9>", "cls", "Foo.class", "/a/cls/Foo.class",
       LinkForm::kLocal, "APPLET CODEBASE=. CODE=Foo.cla WIDTH=9>"},
      {"code first", none, "APPLET CODE=\"Foo.class\" CODEBASE=\"cls\">", "cls", "Foo.class", "/a/cls/Foo.class",
       LinkForm::kLocal, "APPLET CODE=\"Foo.class\" CODEBASE=\"/h/a/cls\">"},
      {"swslash on the code base only", [](PageOptions& o) { o.backslashes = true; },
       "APPLET CODEBASE=cls CODE=Foo.class>", "cls", "Foo.class", "/a/cls/Foo.class", LinkForm::kLocal,
       "APPLET CODEBASE=\\h\\a\\cls CODE=Foo.class>"},
      {"cgi-bin renamed as a whole", none, "APPLET CODEBASE=/cgi-bin CODE=Foo>", "/cgi-bin", "Foo", "/cgi-bin/Foo",
       LinkForm::kLocal, "APPLET CODEBASE=/h/cgi-out CODE=Goo>"},
      {"only code", fat, "APPLET CODE=Foo.class WIDTH=9>", "", "Foo.class", "/a/cls/Foo.class", LinkForm::kLocal,
       "APPLET CODE=Foo.cla WIDTH=9>"},
      {"only code base", none, "APPLET CODEBASE=cls WIDTH=9>", "cls", "", "/a/cls", LinkForm::kLocal,
       "APPLET CODEBASE=/h/a/cls WIDTH=9>"},
      {"only code base with its slash", none, "APPLET CODEBASE=cls/ WIDTH=9>", "cls/", "", "/a/cls/", LinkForm::kLocal,
       "APPLET CODEBASE=/h/a/cls WIDTH=9>"},
      {"client, same directory", [](PageOptions& o) { o.relativeLinks = true; }, "APPLET CODE=Foo.class CODEBASE=.>",
       ".", "Foo.class", "/a/Foo.class", LinkForm::kLocal, "APPLET CODE=Foo.class CODEBASE=.>"},
      {"client, below", [](PageOptions& o) { o.relativeLinks = true; }, "APPLET CODEBASE=cls CODE=Foo.class>", "cls",
       "Foo.class", "/a/cls/Foo.class", LinkForm::kLocal, "APPLET CODEBASE=cls CODE=Foo.class>"},
      {"absolute, even in fat mode", fat, "APPLET CODEBASE=cls CODE=Foo.class>", "cls", "Foo.class", "/a/cls/Foo.class",
       LinkForm::kAbsolute, "APPLET CODEBASE=http://h/a/cls CODE=Foo.class>"},
      {"values run to the end", none, "APPLET CODEBASE=cls CODE=Foo.class", "cls", "Foo.class", "/a/cls/Foo.class",
       LinkForm::kLocal, "APPLET CODEBASE=/h/a/cls CODE=Foo.class"},
  };
  for (const Case& c : cases) {
    options = PageOptions{};
    meta.clear();
    c.configure(options);
    meta.Append("http://h" + c.path, 0, "Foo.cla");
    EXPECT_EQ(Run(c.tag, AppletRef(c.tag, c.codebase, c.code), c.form, {.path = c.path}), c.expected) << c.name;
  }
}

TEST_F(Rewrite, MalformedValuePositionsFailTheCheck) {
  meta.Append("http://h/a/cls/Foo.class", 0, std::nullopt);
  const std::string tag = "APPLET CODEBASE=cls CODE=Foo.class>";
  const Followed f{.path = "/a/cls/Foo.class"};
  TagRef ref = AppletRef(tag, "", "");
  EXPECT_EQ(Run(tag, ref, LinkForm::kLocal, f), "!p == pfn->start || p == pfn->start2");
  ref = AppletRef(tag, "cls", "Foo.class");
  ref.start2 = ref.start;
  EXPECT_EQ(Run(tag, ref, LinkForm::kLocal, f), "!p == pfn->start || p == pfn->start2");
  ref = AppletRef(tag, "cls", "Foo.class");
  ref.start2 = tag.size() + 1;
  EXPECT_EQ(Run(tag, ref, LinkForm::kLocal, f), "!p == pfn->start || p == pfn->start2");

  TagRef link;
  link.tagKind = TAG_LINK;
  EXPECT_EQ(Run("A HREF>", link, LinkForm::kAbsolute, f), "!pfn->start != NULL");
}

// Patch markers as they stand in the stored document, the scanner's "<" included.
constexpr const char* kBegin = "<!-- Trawler/2 Patch Begin **\r\n<";
constexpr const char* kEnd = "\r\n** Trawler/2 Patch End -->";

TEST(PatchMarkers, LinkAndItsClosingTagAreCommentedOut) {
  std::string out;
  ScanState state;
  state.tagState = TAG_LINK;
  out += "<";
  KeepTag(out, "A HREF=http://o/x.html>", state, true);
  out += "text";
  state.tagState = TAG_ANCHOR_END;
  out += "<";
  WritePlainTag(out, "/A>", state, true, true);
  EXPECT_EQ(out, std::string(kBegin) + "A HREF=http://o/x.html>" + kEnd + "text" + kBegin + "/A>" + kEnd);
}

TEST(PatchMarkers, AppletBlockIsOneComment) {
  std::string out;
  ScanState state;
  state.tagState = TAG_APPLET;
  out += "<";
  KeepTag(out, "APPLET CODE=x.class>", state, true);
  out += "<";
  WritePlainTag(out, "PARAM NAME=a>", state, false, true);
  out += "alt<";
  state.tagState = TAG_APPLET_END;
  WritePlainTag(out, "/APPLET>", state, true, true);
  EXPECT_EQ(out, std::string(kBegin) + "APPLET CODE=x.class><PARAM NAME=a>alt</APPLET>" + kEnd);
  EXPECT_EQ(state.tagState, TAG_NONE);

  // An APPLET excluded by its setting opens the comment the same way.
  out = "<";
  state.tagState = TAG_APPLET;
  WritePlainTag(out, "APPLET CODE=x.class>", state, true, true);
  EXPECT_EQ(out, std::string(kBegin) + "APPLET CODE=x.class>");
}

TEST(PatchMarkers, WithoutRemoveOrPatchTagTagsAreWrittenAsRead) {
  ScanState state;
  state.tagState = TAG_IMAGE;
  std::string out;
  KeepTag(out, "IMG SRC=a.gif>", state, false);
  WritePlainTag(out, "IMG SRC=a.gif>", state, true, false);
  WritePlainTag(out, "IMG SRC=a.gif>", state, false, true);
  WriteTagAsRead(out, "!-- x>");
  EXPECT_EQ(out, "IMG SRC=a.gif>IMG SRC=a.gif>IMG SRC=a.gif>!-- x>");

  // An excluded image under REMOVE.
  out = "<";
  WritePlainTag(out, "IMG SRC=a.gif>", state, true, true);
  EXPECT_EQ(out, std::string(kBegin) + "IMG SRC=a.gif>" + kEnd);

  // /APPLET without the flag is written as read and keeps its state.
  state.tagState = TAG_APPLET_END;
  out.clear();
  WritePlainTag(out, "/APPLET>", state, false, true);
  EXPECT_EQ(out, "/APPLET>");
  EXPECT_EQ(state.tagState, TAG_APPLET_END);
}

TEST(RelativePathTest, ThreeRules) {
  struct Case {
    const char *source, *target, *expected;
  };
  const Case cases[] = {
      {"/h/a/x.html", "/h/a/b.html", "b.html"},
      {"/h/a/x.html", "/h/a/x.html", "x.html"},
      {"/h/a/x.html", "/h/a/s/d.html", "s/d.html"},
      {"/h/a/x.html", "/k/c.html", "../../k/c.html"},
      {"/h/a/b/x.html", "/h/e.html", "../../e.html"},
      {"/h/a/x.html", "/h/a", "../a"},
      {"/h/a/x.html", "/h/ab/y.html", "../ab/y.html"},
      {"/h/ab/x.html", "/h/a/y.html", "../a/y.html"},
      {"/h/a/", "/h/a/b.html", "b.html"},
      {"/h/a/x.html", "/h/a/", "./"},
      {"/h/a/x.html", "/h/", "../"},
      {"/h/a/x.html", "/h/b/?q=a/b", "../b/?q=a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(RelativePath(c.source, c.target), c.expected) << c.source << " " << c.target;
}

}  // namespace
}  // namespace trawler
