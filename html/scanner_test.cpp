/*
 * Runs the scanner on small pages and on real files and compares the rewritten page, the queue and
 * the error text with exact expectations. A fixture queues one document on host h and makes it the
 * current one, so relative references resolve against /a/x.html. The in-memory tests go through
 * ScanText by way of the fixture's helper; the others store a page in a temporary directory and
 * call ScanHtml or ScanStoredCopy. The registry and scan state live as long as the fixture, so
 * several scans in one test see what earlier ones queued.
 */
#include "html/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "base/limits.h"
#include "html/readback.h"
#include "tests/file_size_limit.h"
#include "tests/process.h"

namespace trawler {
namespace {

struct Scan : ::testing::Test {
  ScanOptions options;
  UrlRegistry urls;
  ScanState state;
  std::ostringstream out, err;

  // The document must be queued before `current` is set, because that pointer refers to the
  // queue's entry. It also means each queue count below includes one entry for the page itself.
  Scan() {
    options.follow.extensions = {"HTM", "HTML", "GIF", "TXT"};
    options.follow.sites = {"h"};
    urls.rules.MAXDEEP = 5;
    QueueUrl(urls, Scheme::kHttp, "h", "/a/x.html", 80, DepthRule::kOneDeeper, out);
    urls.current = &urls.queue[0];
  }

  // Scans without a file descriptor, so the output stays in the string and nothing is flushed. The
  // environment is rebuilt on each call, but it refers to the fixture's `urls` and `state`, which
  // carry over between calls. The expectation fails only when the scanner reports a failed
  // internal check.
  std::string Run(std::string_view input) {
    ScanEnv env{options, urls, state, out, err, {}, {}, nullptr};
    std::string output;
    ScanResult result = ScanText(env, input, output);
    EXPECT_TRUE(result.ok || result.failedCheck == InternalCheck::kNone);
    return output;
  }
};

// In a comment or script the copy loop puts a space before a "--" pair, then collects from there
// to the next ">". That is why " -->" gains a space and "i--;" becomes "i --;". The .cgi link
// turns absolute because its extension is not on the fixture's list, and an unclosed img tag is
// still handled at the end of the input.
TEST_F(Scan, CopiesAndRewrites) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain\r\ntext\x1a with > and -- dashes", "plain\r\ntext\x1a with > and -- dashes"},
      {"<a href=b.html>B</a>", "<a href=/h/a/b.html>B</a>"},
      {"<A HREF=\"b.html\">B</A>", "<A HREF=\"/h/a/b.html\">B</A>"},
      {"<!-- <A HREF=x.html> -->", "<!-- <A HREF=x.html>  -->"},
      {"<SCRIPT> i--; </SCRIPT><a href=c.html>", "<SCRIPT> i --; </SCRIPT><a href=/h/a/c.html>"},
      {"<SCRIPT><a href=c.html></SCRIPT>", "<SCRIPT><a href=c.html></SCRIPT>"},
      {"<!-- note --><a href=c.html>", "<!-- note --><a href=/h/a/c.html>"},
      {"<a href=#top>", "<a href=#top>"},
      {"<a href=mailto:x@y>", "<a href=mailto:x@y>"},
      {"<a href=http://elsewhere/x.html>", "<a href=http://elsewhere/x.html>"},
      {"<a href=page.cgi?x=1>", "<a href=http://h/a/page.cgi?x=1>"},
      {"<img src=i.gif", "<img src=/h/a/i.gif"},
      {"<!-- open -", "<!-- open -"},
      {"<!-- open -x", "<!-- open -x"},
      // Queued before on port 80: the duplicate test ignores ports, the local form does not.
      {"<a href=http://h:81/a/x.html>", "<a href=http://h:81/a/x.html>"},
      {"<a href=http://h/a/x.html>", "<a href=/h/a/x.html>"},
      {"<a href=x&#46;html>", "<a href=/h/a/x.html>"},
  };
  for (const Case& c : cases) {
    // A tag state left by one input, such as an open comment, would change how the next is read.
    // The queue is not reset: b.html is queued by one case and must still be written as a local
    // link by the next.
    state = ScanState{};
    EXPECT_EQ(Run(c.in), c.out) << c.in;
  }
}

// Each reference is queued under the depth rule of its own tag.
TEST_F(Scan, DepthLimitSparesImagesAndSoundsOnly) {
  urls.rules.MAXDEEP = 0;
  // Without this extension the sound would not be followed, whatever its depth rule.
  options.follow.extensions.push_back("WAV");
  // The last image follows a refused background, so it shows that one tag's refusal does not carry
  // over to the next.
  EXPECT_EQ(Run("<img src=i.gif><a href=b.html><bgsound src=s.wav><body background=bg.gif><img src=j.gif>"),
            "<img src=/h/a/i.gif><a href=http://h/a/b.html><bgsound src=/h/a/s.wav>"
            "<body background=http://h/a/bg.gif><img src=/h/a/j.gif>");
  // The page, i.gif, s.wav and j.gif. The link and the background were refused, so they were made
  // absolute and not queued.
  ASSERT_EQ(urls.queue.size(), 4u);
  for (size_t i = 1; i < urls.queue.size(); ++i) EXPECT_EQ(urls.queue[i].depth, 0) << urls.queue[i].path;
}

// With redirects followed, a local link to a URL known to redirect names the
// end of its chain (a loop, or a target without an entry, ends the walk);
// without, its own name.
TEST_F(Scan, LinksToAFollowedRedirectNameItsTarget) {
  AddMeta(urls.meta, "http://h/a/old.html", "#", nullptr).redirectTarget = "https://h/b/mid.html";
  AddMeta(urls.meta, "https://h/b/mid.html", "#", nullptr).redirectTarget = "https://h:8443/c/new.html";
  AddMeta(urls.meta, "https://h:8443/c/new.html", "#", nullptr);
  AddMeta(urls.meta, "http://h/a/loop.html", "#", nullptr).redirectTarget = "http://h/a/loop.html";
  AddMeta(urls.meta, "http://h/a/gone.html", "#", nullptr).redirectTarget = "http://h/nowhere.html";
  const char* page = "<a href=old.html><a href=loop.html><a href=gone.html>";
  // Two hops are enough here: old.html leads to mid.html and that to new.html. The local form
  // shows neither the https scheme nor port 8443.
  options.page.redirectHops = 5;
  EXPECT_EQ(Run(page), "<a href=/h/c/new.html><a href=/h/a/loop.html><a href=/h/a/gone.html>");
  // The walk stops after one hop, at mid.html, although that page redirects further.
  options.page.redirectHops = 1;
  EXPECT_EQ(Run(page), "<a href=/h/b/mid.html><a href=/h/a/loop.html><a href=/h/a/gone.html>");
  options.page.redirectHops = 0;
  EXPECT_EQ(Run(page), "<a href=/h/a/old.html><a href=/h/a/loop.html><a href=/h/a/gone.html>");
}

TEST_F(Scan, LongTagIsCutAt4095Bytes) {
  // 4094 bytes before the ">": one tag.
  const std::string fits = "<a " + std::string(4080, 'x') + " href=b.html>";
  // The tag text is 2 + 4080 + 12 = 4094 bytes, so its ">" lies within the limit.
  EXPECT_EQ(Run(fits), "<a " + std::string(4080, 'x') + " href=/h/a/b.html>");
  // 4096 bytes before the ">": the tag ends after 4095 of them, inside the value.
  const std::string cut = "<a " + std::string(4082, 'x') + " href=b.html>";
  // The text is 2 + 4082 + 12 = 4096 bytes, so the cut leaves "b.htm" as the value. It is still
  // followed because HTM is on the extension list, and the unread "l>" is then copied as plain
  // text.
  EXPECT_EQ(Run(cut), "<a " + std::string(4082, 'x') + " href=/h/a/b.htm" + "l>");
}

// Joins tag pieces at random and expects the same bytes back. A lone "<" piece runs into whatever
// follows it up to the next ">", which gives malformed tags too. A refused link must be kept, not
// made absolute, or the page would differ.
TEST_F(Scan, RefusedReferencesLeaveThePageAsServed) {
  options.follow.sites = {"somewhere-else"};
  // The fixed seed gives the same pages on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const char* pieces[] = {"<a href=\"x.html\">",
                          "<A HREF=../up.html>",
                          "<img src=i.gif alt=\"x\">",
                          "</a>",
                          "<frame src=f.html>",
                          "<body background=bg.gif>",
                          "<applet code=A.class codebase=c>",
                          "</applet>",
                          "<area href=http://h/map.html>",
                          "<a name=x>",
                          "text ",
                          "\r\n",
                          "&amp;",
                          "<p class='q'>",
                          "<!-- comment -->",
                          "<a href=#frag>",
                          "<bgsound src=s.wav>",
                          "<embend src=e.au>",
                          "<a\thref=t.html>",
                          "<a href=mailto:m@h>",
                          "\x1a",
                          "> stray",
                          "<"};
  for (int round = 0; round < 200; ++round) {
    std::string page;
    int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) page += pieces[random() % std::size(pieces)];
    state = ScanState{};
    ASSERT_EQ(Run(page), page) << page;
  }
  // No round may queue anything; only the fixture's document remains.
  EXPECT_EQ(urls.queue.size(), 1u);
}

TEST_F(Scan, ReplacesTheStoredFile) {
  testkit::TempDir dir;
  const std::string file = dir / "x.html";
  std::string page;
  for (int i = 0; i < 20000; ++i)
    page += "<p>line " + std::to_string(i) + " <a href=p" + std::to_string(i % 7) + ".html>\n";
  testkit::WriteFile(file, page);
  ScanEnv env{options, urls, state, out, err, {}, {}, nullptr};
  ScanResult result = ScanHtml(env, file);
  ASSERT_TRUE(result.ok);
  EXPECT_FALSE(result.writeFailed);
  std::string stored = testkit::ReadFile(file);
  EXPECT_NE(stored.find("<a href=/h/a/p6.html>"), std::string::npos);
  // Each of the 20000 links gains the five bytes of "/h/a/", and nothing else may change.
  EXPECT_EQ(stored.size(), page.size() + 20000 * 5);
  // The page itself plus p0.html to p6.html; repeated links to the same page are queued once.
  EXPECT_EQ(urls.queue.size(), 8u);
  // Nothing but the document is left in its directory.
  EXPECT_EQ(testkit::RunProcess("/bin/ls", {dir.path()}, {}).out, "x.html\n");

  std::ostringstream errs;
  // For a file that does not exist, the rename to the temporary name fails. The temporary file
  // made just before must be removed again, which the second listing checks.
  ScanEnv missing{options, urls, state, out, errs, {}, {}, nullptr};
  EXPECT_FALSE(ScanHtml(missing, dir / "none.html").ok);
  EXPECT_EQ(errs.str(), "Unable to rename file: No such file or directory\n");
  EXPECT_EQ(testkit::RunProcess("/bin/ls", {dir.path()}, {}).out, "x.html\n");
}

// A kept page whose links were rewritten before comes out of the scan as it
// is: its file is left alone (the same file, not a copy), its references are
// still followed.
TEST_F(Scan, KeptPageThatComesOutTheSameIsNotWritten) {
  testkit::TempDir dir;
  const std::string file = dir / "x.html";
  const std::string page = "<a href=/h/a/b.html>B</a><img src=/h/a/i.gif>";
  testkit::WriteFile(file, page);
  // A second hard link makes a replacement visible: a new file renamed or created under the page's
  // name would have a link count of 1, not 2.
  const std::string other = dir / "same-file";
  ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
  // Only links that name a known document are read back, so both targets are queued before the
  // scan.
  for (const char* path : {"/a/b.html", "/a/i.gif"})
    ASSERT_TRUE(QueueUrl(urls, Scheme::kHttp, "h", path, 80, DepthRule::kOneDeeper, out));
  LocalLinkIndex readBack(options.page, urls.meta);
  ScanEnv env{options, urls, state, out, err, {}, {}, &readBack};
  const ScanResult result = ScanHtml(env, file);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(testkit::ReadFile(file), page);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
  // The page and the two targets queued above; following them again adds no entries.
  EXPECT_EQ(urls.queue.size(), 3u);
  EXPECT_EQ(err.str(), "");
}

// A page too large to be held in memory is scanned from its file.
TEST_F(Scan, PageOverTheHeldSizeIsScannedFromItsFile) {
  testkit::TempDir dir;
  const std::string file = dir / "x.html";
  // The filler alone reaches the held size, so the two tags push the file over it and ScanHtml
  // takes the path through the temporary file. The links at both ends show that the page is
  // scanned from start to end.
  const std::string text(kMaxHeldBody, 't');
  testkit::WriteFile(file, "<a href=b.html>" + text + "<a href=c.html>");
  ScanEnv env{options, urls, state, out, err, {}, {}, nullptr};
  ASSERT_TRUE(ScanHtml(env, file).ok);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both huge pages.
  EXPECT_TRUE(testkit::ReadFile(file) == "<a href=/h/a/b.html>" + text + "<a href=/h/a/c.html>");
  EXPECT_EQ(urls.queue.size(), 3u);
  EXPECT_EQ(testkit::RunProcess("/bin/ls", {dir.path()}, {}).out, "x.html\n");
}

// The rewritten page is longer than the stored one, so a file that may not
// outgrow the stored page cannot take it: both ways of storing it report the
// failure once and leave the stored page as it was.
TEST_F(Scan, WriteErrorKeepsTheStoredPageAndSaysSo) {
  std::string page;
  for (int i = 0; i < 5000; ++i) page += "<p>" + std::to_string(i) + " <a href=p" + std::to_string(i % 7) + ".html>\n";
  using Store = std::function<ScanResult(ScanEnv&, const std::string&)>;
  // The two ways recover differently: ScanStoredCopy writes the old bytes back over the same file,
  // while ScanHtml renames the page set aside to its own name.
  const std::pair<const char*, Store> ways[] = {
      {"ScanStoredCopy", [&](ScanEnv& env, const std::string& file) { return ScanStoredCopy(env, file, page); }},
      {"ScanHtml", [](ScanEnv& env, const std::string& file) { return ScanHtml(env, file); }},
  };
  for (const auto& [name, store] : ways) {
    SCOPED_TRACE(name);
    testkit::TempDir dir;
    const std::string file = dir / "x.html";
    testkit::WriteFile(file, page);
    std::ostringstream errs;
    ScanEnv env{options, urls, state, out, errs, {}, {}, nullptr};
    state = ScanState{};
    ScanResult result;
    {
      // The limit equals the stored page's size, so the longer rewrite fails but writing the old
      // bytes back still fits. The inner block ends the limit object before the checks run.
      testkit::FileSizeLimit limit(page.size());
      result = store(env, file);
    }
    EXPECT_TRUE(result.writeFailed);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedCheck, InternalCheck::kNone);
    EXPECT_EQ(errs.str(), "\n! Couldn't write to file '" + file + "'");
    EXPECT_TRUE(testkit::ReadFile(file) == page);
    EXPECT_EQ(testkit::RunProcess("/bin/ls", {dir.path()}, {}).out, "x.html\n");
    // The registry is shared by both ways, so the second finds the seven targets already queued
    // and the count stays at 8.
    EXPECT_EQ(urls.queue.size(), 8u);  // the page's references were still followed
  }
}

// The rewrite is five bytes longer than the stored page, so writing over it covers all the old
// bytes and no cut to size is needed.
TEST_F(Scan, StoredCopyIsReplacedByTheRewrittenPage) {
  testkit::TempDir dir;
  const std::string file = dir / "x.html";
  const std::string page = "<a href=b.html>B</a>";
  testkit::WriteFile(file, page);
  ScanEnv env{options, urls, state, out, err, {}, {}, nullptr};
  const ScanResult result = ScanStoredCopy(env, file, page);
  EXPECT_TRUE(result.ok);
  EXPECT_FALSE(result.writeFailed);
  EXPECT_EQ(testkit::ReadFile(file), "<a href=/h/a/b.html>B</a>");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace trawler
