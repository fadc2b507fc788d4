// The fixture of the exchange tests: one document, its registry entry and
// local file, and the environment FetchDocument reads.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http/fetch.h"
#include "tests/loopback_server.h"
#include "tests/process.h"

namespace trawler {

using testkit::Answer;
using testkit::LoopbackServer;
using testkit::Script;

inline const std::string kAccept =
    "Accept: text/*\r\nAccept: image/gif\r\nAccept: image/jpeg\r\nAccept: image/*\r\nAccept: audio/basic\r\n"
    "Accept: audio/*\r\nAccept: www/unknown\r\n";

struct Fetch : ::testing::Test {
  FetchOptions options;
  Node document;
  Meta meta{"http://127.0.0.1/a.html", nullptr, 0};
  testkit::TempDir dir;
  std::string localFile = dir / "a.html";
  std::string realmName;
  int64_t byteTotal = 0;
  std::ostringstream out, err;
  std::vector<std::string> logged;
  const std::string* credentials = nullptr;
  bool checkOnly = false, headMode = false;

  // Bounds generous enough for a scripted server's thread on a loaded
  // machine; a test that waits for silence sets its own short ones.
  Fetch() {
    options.connectTimeout = 30;
    options.readTimeout = 30;
    options.hasMetaFile = true;
    document.host = "127.0.0.1";
    document.path = "/a.html";
  }

  BodyCopy* bodyCopy = nullptr;
  std::deque<SentRequest>* sentAhead = nullptr;
  ConnectionPool* pool = nullptr;
  ExchangeBytes* exchange = nullptr;

  FetchEnv Env() {
    return FetchEnv{options,   checkOnly, headMode,    document,
                    &meta,     localFile, credentials, realmName,
                    byteTotal, out,       err,         [this](std::string_view text) { logged.emplace_back(text); },
                    bodyCopy,  sentAhead};
  }

  FetchResult Run(LoopbackServer& server, bool htmlByName = false) {
    document.port = server.port();
    FetchEnv env = Env();
    env.pool = pool;
    env.exchange = exchange;
    FetchTarget target{"127.0.0.1", std::string(document.path), server.port(), htmlByName, false};
    return FetchDocument(env, target);
  }

  // Sends the request ahead into `window`; false when it could not be sent.
  bool Ahead(const FetchTarget& target, std::deque<SentRequest>& window) {
    std::optional<SentRequest> sent = SendAhead(Env(), target);
    if (!sent || !sent->conn->FinishOpening()) return false;
    window.push_back(std::move(*sent));
    return true;
  }

  std::string HostLine(const LoopbackServer& server) {
    return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  }
};

}  // namespace trawler
