#include "driver/report.h"

#include "base/json_text.h"
#include "base/text.h"

namespace trawler {
namespace {

void Field(std::string& line, std::string_view name, std::string_view text) {
  line += ",\"";
  line += name;
  line += "\":";
  AppendJsonString(line, text);
}

void Start(std::string& line, std::string_view event, std::string_view url, std::string_view from, int32_t depth) {
  line = "{\"event\":";
  AppendJsonString(line, event);
  Field(line, "url", url);
  if (from.empty()) {
    line += ",\"from\":null";
  } else {
    Field(line, "from", from);
  }
  line += ",\"depth\":" + std::to_string(depth);
}

std::string_view RefusalReason(const FollowResult& d) {
  switch (d.refusedBy) {
    case RefusedBy::kNone: return d.queueVerdict == QueueVerdict::kKnown ? "known" : "queued";
    case RefusedBy::kSite: return "site rules";
    case RefusedBy::kDeny: return "DENY";
    case RefusedBy::kRobots: return "robots.txt";
    case RefusedBy::kTop: return "TOP";
    case RefusedBy::kFileName: return "file name";
    case RefusedBy::kQueueRules:
      switch (d.queueVerdict) {
        case QueueVerdict::kTooDeep: return "depth";
        case QueueVerdict::kSiteChanges: return "site changes";
        case QueueVerdict::kTooLong: return "too long";
        default: return "queue rules";
      }
  }
  return "unknown";
}

std::string_view OutcomeOf(FetchResult result, const DocumentFacts& facts) {
  switch (result) {
    case FetchResult::kOk:
    case FetchResult::kOkHtmlByType: return facts.checkOnly ? "changed" : "stored";
    case FetchResult::kNotModified: return "not modified";
    case FetchResult::kMoved: return facts.redirectFollowed ? "redirected" : "moved";
    case FetchResult::kAuthRequired: return "authorization failed";
    case FetchResult::kLimit: return "over limit";
    case FetchResult::kSkipped: return "skipped by kind";
    case FetchResult::kWriteError: return "not written";
    case FetchResult::kFailed: break;
  }
  const std::string_view status = facts.statusText.substr(0, 3);
  if (facts.checkOnly && (status == "404" || status == "410")) return "gone";
  return "failed";
}

}  // namespace

std::string ReferenceLine(std::string_view url, std::string_view from, int32_t depth, const FollowResult& decision) {
  std::string line;
  Start(line, "reference", url, from, depth);
  Field(line, "decision", decision.refusedBy == RefusedBy::kNone ? "followed" : "refused");
  const bool start = from.empty() && decision.refusedBy == RefusedBy::kNone;
  Field(line, "reason", start ? std::string_view("start") : RefusalReason(decision));
  if (decision.refusedBy == RefusedBy::kDeny) Field(line, "pattern", decision.pattern);
  line += "}\n";
  return line;
}

std::string DocumentLine(std::string_view url, std::string_view from, int32_t depth, FetchResult result,
                         const DocumentFacts& facts) {
  std::string line;
  Start(line, "document", url, from, depth);
  Field(line, "outcome", OutcomeOf(result, facts));
  const int status = facts.statusText.empty() ? 0 : static_cast<int>(ParseLeadingInt(facts.statusText));
  line += status > 0 ? ",\"status\":" + std::to_string(status) : std::string(",\"status\":null");
  line += ",\"bytes\":" + std::to_string(facts.bytes);
  if (!facts.localFile.empty()) Field(line, "file", facts.localFile);
  if (!facts.location.empty()) Field(line, "location", facts.location);
  line += "}\n";
  return line;
}

RunReport::~RunReport() {
  if (file_) std::fclose(file_);
}

bool RunReport::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

void RunReport::Write(const std::string& line) {
  if (file_) std::fwrite(line.data(), 1, line.size(), file_);
}

void RunReport::Flush() {
  if (file_) std::fflush(file_);
}

}  // namespace trawler
