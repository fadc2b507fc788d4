// The fixture of the exchange tests: one document, its registry entry and
// local file, the request FetchDocument is given and what its outcome
// writes back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/fetch_texts.h"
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
  RequestWindow* sentAhead = nullptr;
  ConnectionPool* pool = nullptr;
  ExchangeBytes* exchange = nullptr;
  RedirectAnswer* redirect = nullptr;

  // The texts of the events, as the driver writes them.
  std::function<void(std::string_view)> logError = [this](std::string_view text) { logged.emplace_back(text); };
  FetchTexts texts{out, err, logError, document};

  FetchRequest MakeRequest() {
    FetchRequest request{.options = options,
                         .checkOnly = checkOnly,
                         .headMode = headMode,
                         .document = document,
                         .knownDate = meta.lastModified,
                         .localFile = localFile,
                         .credentials = credentials,
                         .byteTotal = byteTotal,
                         .keepHtmlCopy = bodyCopy != nullptr,
                         .holdHtmlWrites = bodyCopy && bodyCopy->holdWrites,
                         .recordExchange = exchange != nullptr,
                         .listener = &texts,
                         .pool = pool,
                         .window = sentAhead};
    return request;
  }

  // Writes what the outcome tells back where the run keeps it.
  FetchResult Take(FetchOutcome outcome) {
    RecordInDocument(outcome, document, &meta);
    if (outcome.announcedBytes) byteTotal = *outcome.announcedBytes;
    if (outcome.realm) realmName = *outcome.realm;
    if (bodyCopy) {
      const bool holdWrites = bodyCopy->holdWrites;
      *bodyCopy = std::move(outcome.body);
      bodyCopy->holdWrites = holdWrites;
    }
    if (exchange) *exchange = std::move(outcome.exchange);
    if (redirect) *redirect = outcome.redirect;
    return outcome.result;
  }

  FetchResult FetchAt(const FetchTarget& target) { return Take(FetchDocument(MakeRequest(), target)); }

  FetchResult Run(LoopbackServer& server, bool htmlByName = false) {
    document.port = server.port();
    return FetchAt(FetchTarget{"127.0.0.1", std::string(document.path), server.port(), htmlByName, false});
  }

  // Sends the request ahead into `window`; false when it could not be sent.
  bool Ahead(const FetchTarget& target, RequestWindow& window) {
    std::optional<SentRequest> sent = SendAhead(MakeRequest(), target);
    if (!sent || !sent->conn->FinishOpening()) return false;
    window.Add(std::move(*sent), 0);
    return true;
  }

  std::string HostLine(const LoopbackServer& server) {
    return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  }
};

}  // namespace trawler
