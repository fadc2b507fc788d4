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
  // When set, stored as the robots.txt of every host, answered kOk.
  std::optional<std::string> robotsText;
  // Answers of robots.txt requests for host rules by host and target ("h/robots.txt"): a status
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
  // Runs at every Fetch before it answers, with the outcome it will give.
  std::function<void(RunContext&, FetchOutcome&)> onFetch;

  struct Call {
    std::string target;
    int realmEntry;  // the run's realm.current when asked
  };
  std::vector<Call> fetched;
  std::vector<std::string> robotsHosts;
  std::vector<std::string> robotsAsked;  // robots.txt for host rules: host and target of each request
  std::vector<std::string> sentAhead;

  // The run whose realm selection each call records; set by the test.
  RunContext* context = nullptr;

  FetchOutcome Fetch(const FetchRequest&, const FetchTarget& target) override {
    fetched.push_back({target.target, context ? context->realm.current : -1});
    FetchOutcome outcome;
    if (auto moved = locations.find(target.target); moved != locations.end()) {
      outcome.redirect = RedirectAnswer{301, moved->second, true};
      outcome.result = FetchResult::kMoved;
    } else {
      std::deque<FetchResult>& results = script[target.target];
      outcome.result = FetchResult::kOk;
      if (!results.empty()) {
        outcome.result = results.front();
        results.pop_front();
      }
      if (outcome.result == FetchResult::kAuthRequired) outcome.realm = challengeRealm;
    }
    if (onFetch) onFetch(*context, outcome);
    return outcome;
  }

  FetchOutcome FetchRobots(const FetchRequest& request, const FetchTarget& target, RobotsReading reading) override {
    FetchOutcome outcome;
    if (reading == RobotsReading::kDenyPatterns) {
      robotsHosts.emplace_back(request.document.host);
      if (!robotsText) return outcome;
      std::ofstream(request.localFile, std::ios::binary) << *robotsText;
      outcome.result = FetchResult::kOk;
      return outcome;
    }
    robotsAsked.push_back(target.host + target.target);
    RobotsReply reply{robotsText ? 200 : 0, robotsText.value_or("")};
    if (auto found = robotsReplies.find(target.host + target.target); found != robotsReplies.end())
      reply = found->second;
    if (reply.status != 0) outcome.statusText = std::to_string(reply.status) + " Scripted";
    if (!reply.location.empty()) {
      outcome.redirect = RedirectAnswer{reply.status, reply.location};
      outcome.result = FetchResult::kMoved;
      return outcome;
    }
    if (reply.status == 401) {
      outcome.result = FetchResult::kAuthRequired;
      return outcome;
    }
    if (reply.status < 200 || reply.status > 299) return outcome;
    std::ofstream(request.localFile, std::ios::binary) << reply.text;
    outcome.result = FetchResult::kOk;
    return outcome;
  }

  std::optional<SentRequest> SendAhead(const FetchRequest& request, const FetchTarget& target) override {
    sentAhead.push_back(target.target);
    return SentRequest{target.target, nullptr, &request.document, false, 0, PlaceOf(target)};
  }
};

}  // namespace trawler
