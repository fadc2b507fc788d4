#include "urls/queue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "urls/url.h"

namespace trawler {
namespace {

class QueueUrlTest : public ::testing::Test {
 protected:
  bool Queue(std::string_view host, std::string_view path, int port = 80, DepthRule depthRule = DepthRule::kOneDeeper) {
    return QueueUrl(reg, Scheme::kHttp, host, path, port, depthRule, out);
  }
  bool QueueExempt(std::string_view host, std::string_view path) { return Queue(host, path, 80, DepthRule::kExempt); }
  // Makes the Node at `index` the document being scanned.
  void Scan(size_t index) { reg.current = &reg.queue[index]; }
  const Node& Last() { return reg.queue[reg.queue.size() - 1]; }

  UrlRegistry reg;
  std::ostringstream out;
};

TEST_F(QueueUrlTest, StartUpEntriesAreAlwaysQueued) {
  EXPECT_TRUE(Queue("h", "/"));
  EXPECT_TRUE(Queue("h", "/"));
  EXPECT_TRUE(Queue("h", "/x", 8080));
  ASSERT_EQ(reg.queue.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reg.queue[i].depth, 0);
    EXPECT_EQ(reg.queue[i].siteChanges, 0);
    EXPECT_EQ(reg.queue[i].parent, nullptr);
    EXPECT_FALSE(reg.queue[i].done);
    EXPECT_EQ(reg.queue[i].lastModified, 0);
  }
  EXPECT_EQ(reg.queue[2].port, 8080);
  // One Meta entry per canonical URL text.
  ASSERT_EQ(reg.meta.size(), 2u);
  EXPECT_EQ(reg.meta[0].url, "http://h/");
  EXPECT_EQ(reg.meta[1].url, "http://h:8080/x");
  EXPECT_EQ(reg.meta[1].lastModified, 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(QueueUrlTest, DuplicateIgnoresPortAndWinsOverEveryLimit) {
  reg.rules.MAXDEEP = 0;
  reg.rules.siteChangeMode = true;
  reg.rules.CHANGESITE = 0;
  Queue("h", "/");
  Queue("other", "/far");
  Scan(0);
  // Depth 1 and a host change would both be refused, but both documents are queued already.
  EXPECT_TRUE(Queue("h", "/", 8080));
  EXPECT_TRUE(Queue("other", "/far"));
  EXPECT_FALSE(Queue("h", "/new"));
  EXPECT_FALSE(Queue("h", "/FAR"));
  EXPECT_EQ(reg.queue.size(), 2u);
  EXPECT_EQ(reg.meta.size(), 2u);
}

TEST_F(QueueUrlTest, DepthLimitSparesExemptDocuments) {
  reg.rules.MAXDEEP = 2;
  Queue("h", "/");
  Scan(0);
  ASSERT_TRUE(Queue("h", "/d1"));
  EXPECT_EQ(Last().depth, 1);
  EXPECT_EQ(Last().parent, &reg.queue[0]);
  Scan(1);
  ASSERT_TRUE(Queue("h", "/d2"));
  EXPECT_EQ(Last().depth, 2);
  Scan(2);
  EXPECT_FALSE(Queue("h", "/d3"));
  // Exempt: queued at depth 0, not at the page's depth, with the page as parent.
  ASSERT_TRUE(QueueExempt("h", "/img.gif"));
  EXPECT_EQ(Last().depth, 0);
  EXPECT_EQ(Last().parent, &reg.queue[2]);
  EXPECT_FALSE(Queue("h", "/bg.gif"));
  EXPECT_EQ(reg.queue.size(), 4u);
}

TEST_F(QueueUrlTest, DefaultDepthLimitRefusesEveryLink) {
  Queue("h", "/");
  Scan(0);
  EXPECT_FALSE(Queue("h", "/a"));
  EXPECT_TRUE(QueueExempt("h", "/a.gif"));
}

TEST_F(QueueUrlTest, ExemptStillCountsSiteChanges) {
  reg.rules.siteChangeMode = true;
  reg.rules.CHANGESITE = 0;
  Queue("h", "/");
  Scan(0);
  EXPECT_FALSE(QueueExempt("other", "/a.gif"));
  EXPECT_TRUE(QueueExempt("h", "/a.gif"));
}

TEST_F(QueueUrlTest, SiteChangeCountOnlyGrows) {
  reg.rules.MAXDEEP = 10;
  reg.rules.siteChangeMode = true;
  reg.rules.CHANGESITE = 1;
  Queue("start", "/");
  Scan(0);
  ASSERT_TRUE(Queue("start", "/same"));
  EXPECT_EQ(Last().siteChanges, 0);
  ASSERT_TRUE(Queue("second", "/"));
  EXPECT_EQ(Last().siteChanges, 1);
  Scan(2);
  EXPECT_TRUE(Queue("second", "/more"));
  EXPECT_EQ(Last().siteChanges, 1);
  EXPECT_FALSE(Queue("third", "/"));
  EXPECT_FALSE(Queue("start", "/back"));
  // Letter case makes another host.
  EXPECT_FALSE(Queue("Second", "/"));
  EXPECT_EQ(reg.queue.size(), 4u);
}

TEST_F(QueueUrlTest, SiteListModeNeverCountsHosts) {
  reg.rules.MAXDEEP = 10;
  reg.rules.CHANGESITE = 0;
  Queue("start", "/");
  Scan(0);
  ASSERT_TRUE(Queue("elsewhere", "/"));
  EXPECT_EQ(Last().siteChanges, 0);
}

TEST_F(QueueUrlTest, HostCaseMattersForDuplicates) {
  reg.rules.MAXDEEP = 1;
  Queue("h", "/");
  Scan(0);
  EXPECT_TRUE(Queue("H", "/"));
  EXPECT_EQ(reg.queue.size(), 2u);
  EXPECT_EQ(reg.meta.size(), 2u);
}

TEST_F(QueueUrlTest, ExistingMetaEntryIsReusedWithItsShortName) {
  reg.shortNamer = [](std::string_view, const MetaRegistry& r) {
    return std::optional<std::string>("N" + std::to_string(r.size()));
  };
  AddMeta(reg.meta, "http://h/known", "Sun, 06 Nov 1994 08:49:37 GMT", reg.shortNamer);
  Queue("h", "/known");
  Queue("h", "/new");
  ASSERT_EQ(reg.meta.size(), 2u);
  ASSERT_NE(reg.queue[0].localName, nullptr);
  EXPECT_EQ(reg.queue[0].localName, reg.meta[0].localName.get());
  EXPECT_EQ(*reg.queue[1].localName, "N1");
  EXPECT_EQ(reg.meta[0].lastModified, 784111777);
}

TEST_F(QueueUrlTest, NoNamerGivesNoShortName) {
  Queue("h", "/");
  EXPECT_EQ(reg.queue[0].localName, nullptr);
  EXPECT_EQ(reg.meta[0].localName, nullptr);
}

TEST_F(QueueUrlTest, OverLongUrlIsRefusedWithMessage) {
  std::string path = "/" + std::string(kMaxUrlLength - std::string("http://h/").size(), 'a');
  EXPECT_TRUE(Queue("h", path));  // exactly the longest text kept
  std::string longer = path + "b";
  EXPECT_FALSE(Queue("h", longer));
  EXPECT_EQ(out.str(),
            "! URL too long, not queued: " + CanonicalUrl(Scheme::kHttp, "h", longer, 80).substr(0, 60) + "...\n");
  EXPECT_EQ(reg.queue.size(), 1u);
  EXPECT_EQ(reg.meta.size(), 1u);
}

TEST_F(QueueUrlTest, HugeLimitsDoNotOverflow) {
  reg.rules.MAXDEEP = INT32_MAX;
  reg.rules.siteChangeMode = true;
  reg.rules.CHANGESITE = INT32_MAX;
  Queue("h", "/");
  reg.queue[0].depth = INT32_MAX;
  reg.queue[0].siteChanges = INT32_MAX;
  Scan(0);
  EXPECT_TRUE(Queue("other", "/"));
  EXPECT_EQ(Last().depth, INT32_MAX);
  EXPECT_EQ(Last().siteChanges, INT32_MAX);
}

TEST_F(QueueUrlTest, LargeQueueFromOneDocument) {
  constexpr int kCount = 200000;
  reg.rules.MAXDEEP = 5;
  Queue("h", "/");
  Scan(0);
  const Node* first = &reg.queue[0];
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(Queue("h", "/doc" + std::to_string(i) + ".html"));
  for (int i = 0; i < kCount; i += 997) EXPECT_TRUE(Queue("h", "/doc" + std::to_string(i) + ".html"));
  EXPECT_EQ(reg.queue.size(), size_t(kCount) + 1);
  EXPECT_EQ(reg.meta.size(), size_t(kCount) + 1);
  EXPECT_EQ(&reg.queue[0], first);  // Nodes never move
  EXPECT_EQ(reg.queue[kCount].path, "/doc" + std::to_string(kCount - 1) + ".html");
  EXPECT_EQ(reg.queue[kCount].parent, first);
}

TEST(RetrievalQueue, KeysDoNotCollide) {
  RetrievalQueue queue;
  queue.AddNode(Scheme::kHttp, "a", "b/c", 80, 0, 0, nullptr, nullptr);
  EXPECT_TRUE(queue.Contains(Scheme::kHttp, "a", "b/c"));
  EXPECT_FALSE(queue.Contains(Scheme::kHttp, "ab", "/c"));
  EXPECT_FALSE(queue.Contains(Scheme::kHttp, "a", "b/C"));
  queue.clear();
  EXPECT_FALSE(queue.Contains(Scheme::kHttp, "a", "b/c"));
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace trawler
