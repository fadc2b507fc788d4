// A DocumentFetcher for tests: answers from a script, touches no network,
// and records what the grab loop asked of it.
#pragma once

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/document_fetcher.h"
#include "driver/run_context.h"

namespace trawler {

class ScriptedFetcher final : public DocumentFetcher {
 public:
  // Results per request target, taken in order; kOk once a target's run out.
  std::map<std::string, std::deque<FetchResult>> script;
  // The realm name a 401 answer names.
  std::string challengeRealm = "Members";
  // When set, FetchRobots stores it as the robots.txt of every host and answers kOk.
  std::optional<std::string> robotsText;
  // Answers of FetchRobotsAt by host and target ("h/robots.txt"): a status
  // (0: no answer), the text of a 2xx, the Location of a redirect. A request
  // not listed gets robotsText as a 200 when set, else no answer.
  struct RobotsReply {
    int status = 200;
    std::string text = "";
    std::string location = "";
  };
  std::map<std::string, RobotsReply> robotsReplies;
  // Request targets answered by a redirect to the given Location (301, kMoved).
  std::map<std::string, std::string> locations;
  // Runs at every FetchCurrent, before it answers.
  std::function<void(RunContext&)> onFetch;

  struct Call {
    std::string target;
    int realmEntry;  // ctx.realm.current when asked
  };
  std::vector<Call> fetched;
  std::vector<std::string> robotsHosts;
  std::vector<std::string> robotsAsked;  // FetchRobotsAt: host and target of each request
  std::vector<std::string> sentAhead;

  FetchResult FetchCurrent(RunContext& ctx, const FetchTarget& target) override {
    fetched.push_back({target.target, ctx.realm.current});
    if (onFetch) onFetch(ctx);
    if (auto moved = locations.find(target.target); moved != locations.end()) {
      ctx.redirect = RedirectAnswer{301, moved->second, true};
      return FetchResult::kMoved;
    }
    std::deque<FetchResult>& results = script[target.target];
    FetchResult result = FetchResult::kOk;
    if (!results.empty()) {
      result = results.front();
      results.pop_front();
    }
    if (result == FetchResult::kAuthRequired) ctx.realm.realmName = challengeRealm;
    return result;
  }

  FetchResult FetchRobots(RunContext&, const Node& document, const std::string& tempFile) override {
    robotsHosts.emplace_back(document.host);
    if (!robotsText) return FetchResult::kFailed;
    std::ofstream(tempFile, std::ios::binary) << *robotsText;
    return FetchResult::kOk;
  }

  FetchResult FetchRobotsAt(RunContext&, const RobotsRequest& request, const std::string& tempFile,
                            RobotsAnswer& answer) override {
    robotsAsked.push_back(request.host + request.target);
    RobotsReply reply{robotsText ? 200 : 0, robotsText.value_or("")};
    if (auto found = robotsReplies.find(request.host + request.target); found != robotsReplies.end())
      reply = found->second;
    answer.status = reply.status;
    if (!reply.location.empty()) {
      answer.redirect = RedirectAnswer{reply.status, reply.location};
      return FetchResult::kMoved;
    }
    if (reply.status == 401) return FetchResult::kAuthRequired;
    if (reply.status < 200 || reply.status > 299) return FetchResult::kFailed;
    std::ofstream(tempFile, std::ios::binary) << reply.text;
    return FetchResult::kOk;
  }

  bool SendAhead(RunContext& ctx, Node& next, Meta&, const FetchTarget& target) override {
    sentAhead.push_back(target.target);
    ctx.sentAhead.push_back(SentRequest{target.target, nullptr, &next, false, 0, PlaceOf(target)});
    return true;
  }
};

}  // namespace trawler
