/*
 * Scans small pages and one stylesheet with MODERN and compares the rewritten text, the queue and
 * sometimes the depth of an entry with what is expected. The page cases go through
 * ModernScan::Run, which calls ScanText with the fixture's options, registry and state, so what
 * one run queues is known to the next. The stylesheet case builds its own environment and works on
 * a real file, because ScanStyleSheet reads and writes it in place.
 */
#include "html/modern_rewrite.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "html/readback.h"
#include "tests/file_size_limit.h"
#include "tests/process.h"

namespace trawler {
namespace {

// Pages of host h scanned with MODERN; the current page is /a/x.html.
struct ModernScan : ::testing::Test {
  ScanOptions options;
  UrlRegistry urls;
  ScanState state;
  std::ostringstream out, err;

  ModernScan() {
    // The short list matters to the cases: a plain link to .pdf or .mp4 is refused and becomes
    // absolute, while requisites such as .css or .png pass without being listed.
    options.follow.extensions = {"HTM", "HTML", "GIF"};
    options.follow.sites = {"h"};
    options.page.modern = true;
    urls.rules.MAXDEEP = 5;
    (void)QueueUrl(urls, Scheme::kHttp, "h", "/a/x.html", 80, DepthRule::kOneDeeper, out);
    urls.current = &urls.queue[0];
  }

  // Each call builds a new environment around the shared fixture members, so a test can change
  // options between runs and keep the queue.
  std::string Run(std::string_view input) {
    ScanEnv env{options, urls, state, out, err, {}, {}, nullptr};
    std::string output;
    const ScanResult result = ScanText(env, input, output);
    EXPECT_TRUE(result.ok);
    return output;
  }

  // Null when the path is not queued as an http document of host h.
  const Node* Queued(std::string_view path) const { return urls.queue.Find(Scheme::kHttp, "h", path); }
};

TEST_F(ModernScan, TodaysReferencesAreFollowedAndRewrittenInPlace) {
  // Local links here are the host followed by the path, so s.css on /a/x.html becomes /h/a/s.css.
  // A "%" in a stored name is written as %25: the é of caf&#233;.gif is the UTF-8 bytes C3 A9, its
  // path is caf%C3%A9.gif, and the link reads caf%25C3%25A9.gif.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<link rel=stylesheet href=\"s.css?v=2\">", "<link rel=stylesheet href=\"/h/a/s.css?v=2\">"},
      {"<link rel=next href=n.html><link rel=alternate href=doc.pdf>",
       "<link rel=next href=/h/a/n.html><link rel=alternate href=http://h/a/doc.pdf>"},
      {"<img src=i.gif srcset=\"i2.png 2x,  /i3.png 3x\" alt=x>",
       "<img src=/h/a/i.gif srcset=\"/h/a/i2.png 2x,  /h/i3.png 3x\" alt=x>"},
      {"<div style=\"background:url(&quot;d.png&quot;)\">", "<div style=\"background:url(&quot;/h/a/d.png&quot;)\">"},
      {"<p style='x'>", "<p style='x'>"},
      {"<style>b{background:url( 'u.png' )}@import \"i.css\";</STYLE ><a href=n.html>",
       "<style>b{background:url( '/h/a/u.png' )}@import \"/h/a/i.css\";</STYLE ><a href=/h/a/n.html>"},
      {"<style>a::after{content:\"<b>\"}</style>", "<style>a::after{content:\"<b>\"}</style>"},
      {"<script src=s.js>var a = '<a href=no.html>';</script>",
       "<script src=/h/a/s.js>var a = '<a href=no.html>';</script>"},
      {"<meta http-equiv=refresh content=\"0; URL='n.html'\">",
       "<meta http-equiv=refresh content=\"0; URL='/h/a/n.html'\">"},
      {"<a href=//h/z.html><a href=/../g.html><a href=\"b%20c.html\">",
       "<a href=/h/z.html><a href=/h/g.html><a href=\"/h/a/b%2520c.html\">"},
      {"<video src=v.mp4 poster=p.jpg><audio src=a.ogg>",
       "<video src=http://h/a/v.mp4 poster=/h/a/p.jpg><audio src=http://h/a/a.ogg>"},
      {"<a href=javascript:go()><img srcset=\"data:x 1x\">", "<a href=javascript:go()><img srcset=\"data:x 1x\">"},
      {"<iframe src=\"http://other/f.html\">", "<iframe src=\"http://other/f.html\">"},
      // Single quotes, fragments and references of any character, as a browser reads them.
      {"<img src='a b.gif'><a href='n.html#s&amp;t'>", "<img src='/h/a/a%2520b.gif'><a href='/h/a/n.html#s&amp;t'>"},
      {"<img src=\"caf&#233;.gif#x\">", "<img src=\"/h/a/caf%25C3%25A9.gif#x\">"},
      // The same document linked again, at other places in it.
      {"<a href=n.html#a><img src=i.gif><a href=n.html#b><a href=n.html>",
       "<a href=/h/a/n.html#a><img src=/h/a/i.gif><a href=/h/a/n.html#b><a href=/h/a/n.html>"},
      // A link written into a value escapes "&" and the value's own quote.
      {"<a href='it&#39;s.pdf?a=1&amp;b=\"'><a href=\"it's.pdf?&quot;\">",
       "<a href='http://h/a/it&#39;s.pdf?a=1&amp;b=%22'><a href=\"http://h/a/it's.pdf?%22\">"},
  };
  for (const Case& c : cases) {
    // Reset so that no scan state, such as an open style or script block, passes from one case to
    // the next. The registry is kept.
    state = ScanState{};
    EXPECT_EQ(Run(c.in), c.out) << c.in;
  }
  EXPECT_NE(Queued("/a/s.css?v=2"), nullptr);
  // The anchor stands inside a script's text, so it must be neither rewritten nor followed.
  EXPECT_EQ(Queued("/a/no.html"), nullptr);
}

TEST_F(ModernScan, ABaseResolvesTheRestOfThePageAndTheCopyResolvesAgainstItself) {
  EXPECT_EQ(Run("<base href=\"http://h/b/\"><a href=c.html><img src=\"../i.gif\">"),
            "<base href=\"/h/a/x.html\"><a href=/h/b/c.html><img src=\"/h/i.gif\">");
  // The next page starts without a base.
  EXPECT_EQ(Run("<a href=c.html>"), "<a href=/h/a/c.html>");
}

// Requisites come with their page one step past the depth limit and whatever
// their names; the kind switches still refuse them.
TEST_F(ModernScan, RequisitesFollowTheirPage) {
  // At limit 0 the link n.html would be at depth 1 and is refused, while the image and the
  // stylesheet are taken at that same depth.
  urls.rules.MAXDEEP = 0;
  urls.queue[0].depth = 0;
  EXPECT_EQ(Run("<a href=n.html><img src=i.png><link rel=stylesheet href=s.css>"),
            "<a href=http://h/a/n.html><img src=/h/a/i.png><link rel=stylesheet href=/h/a/s.css>");
  ASSERT_NE(Queued("/a/s.css"), nullptr);
  EXPECT_EQ(Queued("/a/s.css")->depth, 1);
  // The switch covers srcset, poster and icon links alike: their text stays as written and, as the
  // icon shows, they are not queued.
  options.page.noImages = true;
  EXPECT_EQ(Run("<img srcset=\"j.png 2x\"><video poster=p.jpg><link rel=icon href=f.ico>"),
            "<img srcset=\"j.png 2x\"><video poster=p.jpg><link rel=icon href=f.ico>");
  EXPECT_EQ(Queued("/a/f.ico"), nullptr);
  // Deny patterns hold for requisites too, which then get an absolute link.
  options.follow.denied = {"*/s2.css"};
  EXPECT_EQ(Run("<link rel=stylesheet href=s2.css>"), "<link rel=stylesheet href=http://h/a/s2.css>");
}

TEST_F(ModernScan, WithoutModernTheLegacyTableAlone) {
  // Without MODERN the stylesheet and srcset stay as written, and //h/z.html is read as a path on
  // the current host, giving /h//h/z.html. With it, the same reference names host h and gives
  // /h/z.html.
  options.page.modern = false;
  const char* page = "<link rel=stylesheet href=s.css><img src=i.gif srcset=\"i2.gif 2x\"><a href=//h/z.html>";
  EXPECT_EQ(Run(page),
            "<link rel=stylesheet href=s.css><img src=/h/a/i.gif srcset=\"i2.gif 2x\"><a href=/h//h/z.html>");
}

TEST(ScanStyleSheet, RewritesTheStoredFileAgainstItsOwnUrl) {
  testkit::TempDir dir;
  const std::string file = dir / "main.css";
  // Relative to /css/main.css, base.css is /css/base.css and ../f/x.woff2 is /f/x.woff2. The plain
  // rule after them has to come through unchanged.
  testkit::WriteFile(file, "@import url(\"base.css\");\n@font-face{src:url(../f/x.woff2)}\nh1{color:red}\n");
  ScanOptions options;
  options.follow.sites = {"h"};
  options.page.modern = true;
  UrlRegistry urls;
  std::ostringstream out, err;
  (void)QueueUrl(urls, Scheme::kHttp, "h", "/css/main.css", 80, DepthRule::kOneDeeper, out);
  (void)QueueUrl(urls, Scheme::kHttp, "h", "/p/page.html", 80, DepthRule::kOneDeeper, out);
  ScanState state;
  ScanEnv env{options, urls, state, out, err, {}, {}, nullptr};
  // A page with a base of its own is scanned first: its base ends with it.
  urls.current = &urls.queue[1];
  std::string page;
  ASSERT_TRUE(ScanText(env, "<base href=\"/other/\"><link rel=stylesheet href=x.css>", page).ok);
  // ScanStyleSheet resolves against the current document, so this has to name main.css before the
  // call.
  urls.current = &urls.queue[0];
  const ScanResult result = ScanStyleSheet(env, file);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(testkit::ReadFile(file),
            "@import url(\"/h/css/base.css\");\n@font-face{src:url(/h/f/x.woff2)}\nh1{color:red}\n");
  EXPECT_NE(urls.queue.Find(Scheme::kHttp, "h", "/css/base.css"), nullptr);
  EXPECT_NE(urls.queue.Find(Scheme::kHttp, "h", "/f/x.woff2"), nullptr);
  // Two documents queued by the test, /other/x.css from the page, and base.css and x.woff2 from
  // the stylesheet make five.
  EXPECT_EQ(urls.queue.size(), 5u);  // and the page's own stylesheet, /other/x.css

  // Kept for the next run, it reads the same links back: it is not written
  // again (no write could store it now).
  const std::string rewritten = testkit::ReadFile(file);
  // Built after the first scan, so that the metadata already holds the documents whose links are
  // to be read back.
  LocalLinkIndex readBack(options.page, urls.meta);
  env.readBack = &readBack;
  {
    // Under this limit an attempt to write the file back would fail and set writeFailed, so a
    // successful result shows that no write was tried. The inner block lifts the limit before the
    // file is compared.
    testkit::FileSizeLimit noRoom(1);
    const ScanResult again = ScanStyleSheet(env, file);
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.writeFailed);
  }
  EXPECT_EQ(testkit::ReadFile(file), rewritten);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace trawler
