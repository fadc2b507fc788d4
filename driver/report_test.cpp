#include "driver/report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/process.h"

namespace trawler {
namespace {

FollowResult Decision(RefusedBy by, QueueVerdict verdict = QueueVerdict::kQueued, std::string pattern = "") {
  FollowResult d;
  d.outcome = by == RefusedBy::kNone ? RefOutcome::kLocal : RefOutcome::kAbsolute;
  d.refusedBy = by;
  d.queueVerdict = verdict;
  d.pattern = std::move(pattern);
  return d;
}

TEST(ReportLines, EveryDecisionHasItsReason) {
  const std::string head = R"({"event":"reference","url":"http://h/x","from":"http://h/","depth":2,)";
  struct Case {
    FollowResult decision;
    std::string rest;
  } cases[] = {
      {Decision(RefusedBy::kNone), R"("decision":"followed","reason":"queued"})"},
      {Decision(RefusedBy::kNone, QueueVerdict::kKnown), R"("decision":"followed","reason":"known"})"},
      {Decision(RefusedBy::kSite), R"("decision":"refused","reason":"site rules"})"},
      {Decision(RefusedBy::kDeny, QueueVerdict::kQueued, "*/private/*"),
       R"("decision":"refused","reason":"DENY","pattern":"*/private/*"})"},
      // A DENY pattern may read "robots.txt" too.
      {Decision(RefusedBy::kDeny, QueueVerdict::kQueued, "robots.txt"),
       R"("decision":"refused","reason":"DENY","pattern":"robots.txt"})"},
      {Decision(RefusedBy::kRobots), R"("decision":"refused","reason":"robots.txt"})"},
      {Decision(RefusedBy::kTop), R"("decision":"refused","reason":"TOP"})"},
      {Decision(RefusedBy::kFileName), R"("decision":"refused","reason":"file name"})"},
      {Decision(RefusedBy::kQueueRules, QueueVerdict::kTooDeep), R"("decision":"refused","reason":"depth"})"},
      {Decision(RefusedBy::kQueueRules, QueueVerdict::kSiteChanges),
       R"("decision":"refused","reason":"site changes"})"},
      {Decision(RefusedBy::kQueueRules, QueueVerdict::kTooLong), R"("decision":"refused","reason":"too long"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReferenceLine("http://h/x", "http://h/", 2, c.decision), head + c.rest + "\n");
  EXPECT_EQ(ReferenceLine("http://h/", "", 0, Decision(RefusedBy::kNone)),
            R"({"event":"reference","url":"http://h/","from":null,"depth":0,"decision":"followed","reason":"start"})"
            "\n");
}

TEST(ReportLines, EveryOutcomeAndItsFacts) {
  struct Case {
    FetchResult result;
    DocumentFacts facts;
    std::string rest;
  } cases[] = {
      {FetchResult::kOk,
       {"200 OK", "out/h/x", "", 12, false},
       R"("outcome":"stored","status":200,"bytes":12,"file":"out/h/x"})"},
      {FetchResult::kOk, {"200 OK", "", "", 12, true}, R"("outcome":"changed","status":200,"bytes":12})"},
      {FetchResult::kNotModified, {"304 Not Modified"}, R"("outcome":"not modified","status":304,"bytes":0})"},
      {FetchResult::kMoved,
       {"301 Moved", "", "/y", 0, false, true},
       R"("outcome":"redirected","status":301,"bytes":0,"location":"/y"})"},
      // Not followed, the location is told all the same, escaped as every string.
      {FetchResult::kMoved,
       {"302 Found", "", "/a \"b\"\x01"},
       R"("outcome":"moved","status":302,"bytes":0,"location":"/a \"b\"\u0001"})"},
      {FetchResult::kMoved, {"302 Found"}, R"("outcome":"moved","status":302,"bytes":0})"},
      {FetchResult::kAuthRequired, {"401 Unauthorized"}, R"("outcome":"authorization failed","status":401,"bytes":0})"},
      {FetchResult::kLimit, {"200 OK", "", "", 900}, R"("outcome":"over limit","status":200,"bytes":900})"},
      {FetchResult::kSkipped, {"200 OK"}, R"("outcome":"skipped by kind","status":200,"bytes":0})"},
      {FetchResult::kFailed, {"404 Not Found"}, R"("outcome":"failed","status":404,"bytes":0})"},
      {FetchResult::kFailed, {"410 Gone", "", "", 0, true}, R"("outcome":"gone","status":410,"bytes":0})"},
      {FetchResult::kFailed, {}, R"("outcome":"failed","status":null,"bytes":0})"},
  };
  const std::string head = R"({"event":"document","url":"http://h/x","from":null,"depth":0,)";
  for (const Case& c : cases) EXPECT_EQ(DocumentLine("http://h/x", "", 0, c.result, c.facts), head + c.rest + "\n");
}

// A hostile page's URL reaches the report with every byte escaped.
TEST(ReportLines, HostileBytesAreEscaped) {
  const std::string url = std::string("http://h/a\"b\\c\n\x01\xff\xc3\xa9", 19);
  EXPECT_EQ(ReferenceLine(url, "", 0, Decision(RefusedBy::kSite)),
            "{\"event\":\"reference\",\"url\":\"http://h/a\\\"b\\\\c\\n\\u0001\\u00ff\xc3\xa9\",\"from\":null,"
            "\"depth\":0,\"decision\":\"refused\",\"reason\":\"site rules\"}\n");
}

TEST(RunReport, WritesWholeLinesAndRefusesAnUnwritablePath) {
  testkit::TempDir dir;
  RunReport report;
  ASSERT_TRUE(report.Open(dir / "r.jsonl"));
  report.Write("{}\n");
  report.Flush();
  EXPECT_EQ(testkit::ReadFile(dir / "r.jsonl"), "{}\n");
  RunReport nowhere;
  EXPECT_FALSE(nowhere.Open(dir / "no/such/dir/r.jsonl"));
}

}  // namespace
}  // namespace trawler
