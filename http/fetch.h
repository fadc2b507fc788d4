// One HTTP/1.0 exchange: the request, the status and headers, the statuses
// settled early, and the body stored in the local file.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "urls/queue.h"

namespace trawler {

// Where and what to ask.
struct FetchTarget {
  std::string host;  // where to connect: the document's host, or the proxy
  std::string target;  // the request target: the path, or the canonical URL through a proxy
  int port = 80;
  bool htmlByName = false;  // the caller stores it as HTML whatever its type
  bool viaProxy = false;
};

// A copy of an HTML body kept in memory while it is stored, so the scanner
// need not read the file back. `complete` only when the whole body fit.
struct BodyCopy {
  static constexpr size_t kLimit = 8 * 1024 * 1024;
  std::string bytes;
  bool complete = false;
};

// What one fetch reads and updates.
struct FetchEnv {
  const Settings& settings;
  bool checkOnly = false;
  bool headMode = false;
  Node& document;                  // kind, length and date of the last answer
  Meta* meta = nullptr;            // its registry entry: If-Modified-Since from it, the new date into it
  const std::string& localFile;    // where the body goes
  const std::string* credentials;  // the Authorization credentials to send, or nullptr
  std::string& realmName;          // the realm a 401 named last
  int64_t& byteTotal;              // the run's announced bytes
  std::ostream& out;
  std::ostream& err;
  std::function<void(std::string_view)> logError;
  BodyCopy* bodyCopy = nullptr;  // when given, filled for a stored HTML body
};

// The request bytes, from the request line to the empty line that ends them.
std::string FormatRequest(const FetchEnv& env, const FetchTarget& target, const std::string* ifModifiedSince);

// Returns a FETCH_ result.
int FetchDocument(FetchEnv& env, const FetchTarget& target);

}  // namespace trawler
