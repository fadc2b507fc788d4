/*
 * Checks how FollowReference decides on a single reference: keep the tag as written (kKeep), link
 * to a local copy (kLocal) or link to the remote address (kAbsolute). A case usually sets filter
 * lists in `rules` or limits in `urls.rules`, follows references through the fixture's helpers,
 * and compares the outcome, the returned path and often the queue. The registry lasts for a whole
 * case, so a document queued by one step is already known to the steps after it.
 */
#include "html/filters.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace trawler {
namespace {

// A registry whose current document is http://h/a/x.html at depth 0, with
// the start host in the site list and the default extensions.
class FollowReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rules.sites = {"h"};
    rules.extensions = {"HTM", "HTML", "SHTM", "SHTML", "TXT", "JPG",   "GIF",
                        "XBM", "BMP",  "WAV",  "AU",    "VOC", "CLASS", "JAVA"};
    urls.rules.MAXDEEP = 100;
    QueueUrl(urls, Scheme::kHttp, "h", "/a/x.html", 80, DepthRule::kOneDeeper, out);
    // Cases queue more documents while this pointer stays in use, so the queue must not move its
    // entries as it grows.
    urls.current = &urls.queue[0];
  }

  // Follows one reference from the current document, by default as an http link on port 80. The
  // mapping callback receives views, so `mapped` stores them as strings that outlive the call.
  FollowResult Follow(const std::string& host, const std::string& path, int port = 80, int tagKind = TAG_LINK,
                      Scheme scheme = Scheme::kHttp) {
    return FollowReference(rules, urls, scheme, host, port, path, tagKind, out,
                           [this](Scheme, std::string_view h, std::string_view p) { mapped.emplace_back(h, p); });
  }

  // The returned path is checked as well as the outcome, because a followed reference can lose its
  // query on the way.
  void ExpectFollow(const std::string& host, const std::string& path, RefOutcome outcome, const std::string& resultPath,
                    int port = 80) {
    const FollowResult result = Follow(host, path, port);
    EXPECT_EQ(result.outcome, outcome) << host << path;
    EXPECT_EQ(result.path, resultPath) << host << path;
  }

  FollowRules rules;
  UrlRegistry urls;
  std::ostringstream out;
  std::vector<std::pair<std::string, std::string>> mapped;
};

TEST_F(FollowReferenceTest, SiteListRefusalKeepsTheTagUnlessAllowed) {
  // With ALLOW empty, a host outside the site list gives kKeep and nothing is queued: the one
  // entry is the start document.
  ExpectFollow("other", "/docs/a.html", RefOutcome::kKeep, "/docs/a.html");
  EXPECT_EQ(urls.queue.size(), 1u);

  // Once ALLOW holds a pattern, a foreign host is judged by it. A match is queued, and a miss now
  // gives kAbsolute where it gave kKeep before.
  rules.allowed = {"http://other/docs/*"};
  ExpectFollow("other", "/docs/a.html", RefOutcome::kLocal, "/docs/a.html");
  ExpectFollow("other", "/b.html", RefOutcome::kAbsolute, "/b.html");
  // A host of the site list is not tested against ALLOW.
  ExpectFollow("H", "/c.html", RefOutcome::kLocal, "/c.html");
  EXPECT_TRUE(urls.queue.Contains(Scheme::kHttp, "other", "/docs/a.html"));
  EXPECT_FALSE(urls.queue.Contains(Scheme::kHttp, "other", "/b.html"));
}

TEST_F(FollowReferenceTest, ExclusionsApplyInBothSiteModes) {
  urls.rules.siteChangeMode = true;
  // The limit has to be above 0 for the queue to take another host; a later case shows 0 refusing
  // it.
  urls.rules.CHANGESITE = 5;
  ExpectFollow("other", "/a.html", RefOutcome::kLocal, "/a.html");  // no site list in site-change mode
  rules.excludedSites = {"*.bad.org"};
  ExpectFollow("www.bad.org", "/a.html", RefOutcome::kKeep, "/a.html");
  urls.rules.siteChangeMode = false;
  rules.sites = {"*.org", ":www.bad.org"};
  ExpectFollow("good.org", "/a.html", RefOutcome::kLocal, "/a.html");
  ExpectFollow("www.bad.org", "/b.html", RefOutcome::kKeep, "/b.html");
}

TEST_F(FollowReferenceTest, DenyPatternsRefuseByPrefix) {
  // The trailing "*" takes any rest, so the pattern covers both the directory /private/ and the
  // file /private.html, but not /public.html.
  rules.denied = {"http://h/private*"};
  ExpectFollow("h", "/private/x.html", RefOutcome::kAbsolute, "/private/x.html");
  ExpectFollow("h", "/private.html", RefOutcome::kAbsolute, "/private.html");
  ExpectFollow("h", "/public.html", RefOutcome::kLocal, "/public.html");
}

TEST_F(FollowReferenceTest, FilterUrlCarriesNoPort) {
  EXPECT_EQ(FilterUrl("h", "/a.html?q=1"), "http://h/a.html?q=1");

  // With a `top` list, a path that matches none of its patterns is refused. The reference on port
  // 8080 still matches, because the text compared has no port.
  rules.top = {"http://h/a.html*"};
  ExpectFollow("h", "/a.html", RefOutcome::kLocal, "/a.html", 8080);
  ExpectFollow("h", "/b.html", RefOutcome::kAbsolute, "/b.html", 8080);
  // The port is missing from the filter text only: the queue entry keeps it. The last entry is
  // /a.html, since /b.html was refused.
  EXPECT_EQ(urls.queue[urls.queue.size() - 1].port, 8080);

  // Emptied so that the deny pattern alone decides the next reference.
  rules.top.clear();
  rules.denied = {"http://h/d.html*"};
  ExpectFollow("h", "/d.html", RefOutcome::kAbsolute, "/d.html", 8080);
}

TEST_F(FollowReferenceTest, DefaultExtensions) {
  struct Case {
    const char* path;
    RefOutcome outcome;
    const char* resultPath;
  };
  // A path without a "." in its last part is taken as a page, while "/page." has a "." with
  // nothing after it and is refused. The comparison ignores case, as .GIF shows.
  const Case cases[] = {
      {"/docs/", RefOutcome::kLocal, "/docs/"},
      {"/cgi-bin/search?q=1", RefOutcome::kLocal, "/cgi-bin/search"},  // no extension: queued without its query
      {"/cgi-bin/search", RefOutcome::kLocal, "/cgi-bin/search"},
      {"/x.cgi?a=1", RefOutcome::kAbsolute, "/x.cgi?a=1"},
      {"/list.html?page=2", RefOutcome::kLocal, "/list.html?page=2"},  // listed extension: queued with its query
      {"/pic.GIF", RefOutcome::kLocal, "/pic.GIF"},
      {"/ver1.2/page", RefOutcome::kAbsolute, "/ver1.2/page"},  // the extension reads "2/page"
      {"/page.", RefOutcome::kAbsolute, "/page."},
      {"/q?x=a.b", RefOutcome::kLocal, "/q"},  // a "." in the query is not an extension
  };
  for (const Case& c : cases) ExpectFollow("h", c.path, c.outcome, c.resultPath);
  // Both search references lead to this one entry, stored without a query, while list.html keeps
  // its query as part of its identity.
  EXPECT_TRUE(urls.queue.Contains(Scheme::kHttp, "h", "/cgi-bin/search"));
  EXPECT_FALSE(urls.queue.Contains(Scheme::kHttp, "h", "/cgi-bin/search?q=1"));
  EXPECT_TRUE(urls.queue.Contains(Scheme::kHttp, "h", "/list.html?page=2"));
  EXPECT_FALSE(urls.queue.Contains(Scheme::kHttp, "h", "/x.cgi?a=1"));
}

TEST_F(FollowReferenceTest, MaskTakesThePlaceOfExtensions) {
  // With a mask set, the extension list no longer counts: /a/b.html and the directory /a/ are
  // refused though the defaults would take them. The query is left out of the match and of the
  // queued path, so c.gif?v=2 becomes /a/c.gif.
  rules.fileMasks = {"*.gif"};
  ExpectFollow("h", "/a/b.GIF", RefOutcome::kLocal, "/a/b.GIF");
  ExpectFollow("h", "/a/c.gif?v=2", RefOutcome::kLocal, "/a/c.gif");
  ExpectFollow("h", "/a/", RefOutcome::kAbsolute, "/a/");
  ExpectFollow("h", "/a/b.html", RefOutcome::kAbsolute, "/a/b.html");
}

TEST_F(FollowReferenceTest, QueueRefusalAndEarlierQueueing) {
  // A link from the start document at depth 0 would be at depth 1, over the limit of 0, so the
  // queue refuses it.
  urls.rules.MAXDEEP = 0;
  ExpectFollow("h", "/new.html", RefOutcome::kAbsolute, "/new.html");
  ExpectFollow("h", "/a/x.html", RefOutcome::kLocal, "/a/x.html");  // queued before: beyond the depth limit

  urls.rules.MAXDEEP = 100;
  urls.rules.siteChangeMode = true;
  // Site-change mode lets the host past the site filter, and then the queue refuses it. That gives
  // kAbsolute, not the kKeep of a site list refusal.
  urls.rules.CHANGESITE = 0;
  ExpectFollow("other", "/a.html", RefOutcome::kAbsolute, "/a.html");
}

// Images and sounds belong to the page that shows them: the depth limit never
// refuses them. Every other kind of tag leads one level deeper.
TEST_F(FollowReferenceTest, TagKindChoosesTheDepthRule) {
  struct Case {
    int tagKind;
    RefOutcome outcome;
  } cases[] = {
      {TAG_IMAGE, RefOutcome::kLocal},         {TAG_SOUND, RefOutcome::kLocal},     {TAG_LINK, RefOutcome::kAbsolute},
      {TAG_BACKGROUND, RefOutcome::kAbsolute}, {TAG_APPLET, RefOutcome::kAbsolute}, {TAG_NONE, RefOutcome::kAbsolute},
  };
  urls.rules.MAXDEEP = 0;
  for (const Case& c : cases) {
    // The kind's number makes a path of its own for each case. A shared path would be known after
    // the first image and come back kLocal whatever the depth rule.
    const std::string path = "/k" + std::to_string(c.tagKind) + ".gif";
    EXPECT_EQ(Follow("h", path, 80, c.tagKind).outcome, c.outcome) << c.tagKind;
  }
  // Not one level deeper than the page at depth 5 either: at depth 0.
  urls.rules.MAXDEEP = 100;
  // From a page at depth 5 the image is queued at depth 0 and the link at 5 + 1 = 6.
  urls.queue[0].depth = 5;
  ASSERT_EQ(Follow("h", "/deep.gif", 80, TAG_IMAGE).outcome, RefOutcome::kLocal);
  EXPECT_EQ(urls.queue[urls.queue.size() - 1].depth, 0);
  ASSERT_EQ(Follow("h", "/deep.html", 80, TAG_LINK).outcome, RefOutcome::kLocal);
  EXPECT_EQ(urls.queue[urls.queue.size() - 1].depth, 6);
}

TEST_F(FollowReferenceTest, EveryReferenceIsMapped) {
  rules.denied = {"http://h/no*"};
  // The callback runs for refused references too, in the order they are followed, with the path as
  // it was given.
  EXPECT_EQ(Follow("other", "/kept.html").outcome, RefOutcome::kKeep);
  EXPECT_EQ(Follow("h", "/no.html").outcome, RefOutcome::kAbsolute);
  EXPECT_EQ(Follow("h", "/yes.html").outcome, RefOutcome::kLocal);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"other", "/kept.html"}, {"h", "/no.html"}, {"h", "/yes.html"}};
  EXPECT_EQ(mapped, expected);

  // A null callback is accepted, and the reference is followed as usual.
  const FollowResult unmapped = FollowReference(rules, urls, Scheme::kHttp, "h", 80, "/z.html", TAG_LINK, out, nullptr);
  EXPECT_EQ(unmapped.outcome, RefOutcome::kLocal);
  EXPECT_EQ(out.str(), "");
}

// The scheme is part of a document's identity; patterns name host and path only.
TEST_F(FollowReferenceTest, HttpsIsADocumentOfItsOwnUnderTheSamePatterns) {
  rules.denied = {"http://h/private/*"};
  // Three references follow but the queue grows by two: the https and http documents are separate,
  // and the repeated https one finds its entry.
  const size_t before = urls.queue.size();
  EXPECT_EQ(Follow("h", "/s.html", 443, TAG_LINK, Scheme::kHttps).outcome, RefOutcome::kLocal);
  EXPECT_EQ(Follow("h", "/s.html").outcome, RefOutcome::kLocal);
  EXPECT_EQ(Follow("h", "/s.html", 443, TAG_LINK, Scheme::kHttps).outcome, RefOutcome::kLocal);  // queued before
  EXPECT_EQ(urls.queue.size(), before + 2);
  EXPECT_TRUE(urls.queue.Contains(Scheme::kHttps, "h", "/s.html"));
  // The default ports 443 and 80 do not appear in the URLs that the metadata is found by.
  EXPECT_NE(urls.meta.Find("https://h/s.html"), nullptr);
  EXPECT_NE(urls.meta.Find("http://h/s.html"), nullptr);
  EXPECT_EQ(Follow("h", "/private/x.html", 443, TAG_LINK, Scheme::kHttps).outcome, RefOutcome::kAbsolute);
}

}  // namespace
}  // namespace trawler
