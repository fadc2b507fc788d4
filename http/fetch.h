// One HTTP exchange: the request, the status and headers, the statuses
// settled early, and the body stored in the local file. HTTP/1.0 with a
// connection per document; with KEEPALIVE HTTP/1.1 over kept connections.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "http/connection_pool.h"
#include "http/fetch_options.h"
#include "http/fetch_result.h"
#include "http/output_file.h"
#include "http/socket.h"
#include "http/tls.h"
#include "urls/queue.h"

namespace trawler {

// Where and what to ask.
struct FetchTarget {
  std::string host;    // where to connect: the document's host, or the proxy
  std::string target;  // the request target: the path, or the canonical URL through a proxy
  int port = 80;
  bool htmlByName = false;  // the caller stores it as HTML whatever its type
  bool viaProxy = false;    // an absolute URL to the proxy, with the proxy's credentials
  bool secure = false;      // TLS to `host`
  // With `secure`: the proxy whose CONNECT tunnel leads to `host` (none: direct).
  std::string tunnelProxy = "";
  int tunnelProxyPort = 0;
};

// A copy of an HTML body kept in memory while it is stored, so the scanner
// need not read the file back. `complete` only when the whole body fit.
//
// With `holdWrites` the caller takes the writing over: a complete body is not
// written while it arrives, and its file stays open (`heldFile`) until
// WriteHeld stores the page once, rewritten or as it came. A body that does
// not fit, or a fetch that fails, is written as usual.
struct BodyCopy {
  std::string bytes;
  bool complete = false;
  bool holdWrites = false;
  std::unique_ptr<OutputFile> heldFile;

  bool held() const { return heldFile != nullptr; }
  // Writes `page` to the held file and closes it; false on a write error.
  bool WriteHeld(std::string_view page);
};

// A request sent before its document's turn, so that the server prepares the
// answer while the grabber still works on the document before it.
struct SentRequest {
  std::string request;  // the bytes sent
  std::unique_ptr<Connection> conn;
  const Node* document = nullptr;  // whose request it is
  bool reused = false;             // sent over a kept connection, which the server may have closed meanwhile
  size_t tag = 0;                  // the caller's mark: the document's place in its queue
  std::string place = "";          // where `conn` leads (PlaceOf)
  bool answered = false;           // the whole answer has arrived: `conn` holds it, with no socket
  size_t measured = 0;             // how many of its bytes were measured last, without a whole answer
};

// Takes the requests sent ahead on as far as they go without waiting: a
// connection still opening sends its request once connected. With a `pool`
// (kept connections) what has arrived is read: an answer that is all there
// (and leaves its connection usable) is taken off its connection, which goes
// back to the pool for the next request; the request then holds its answer
// in memory. At most `bytesBound` bytes in all wait so; a larger answer waits
// in its connection for its turn.
void TendSentRequests(std::deque<SentRequest>& window, ConnectionPool* pool, size_t bytesBound);

// A redirect answer that the caller follows: its status and Location value as sent.
struct RedirectAnswer {
  int status = 0;  // 0: none
  std::string location;
  bool toFollow = false;  // taken up for following (options.followRedirects), not only logged as moved
};

// One exchange as it happened: the request as sent, the answer's bytes as
// they came (interim answers, status line, header block, body before any
// decoding), as far as they were read.
struct ExchangeBytes {
  std::string request;
  std::string answer;
  std::string serverAddress;  // the numeric address the request went to; empty when not known
  bool cut = false;           // the body was read no further than a limit allowed
};

// What one fetch reads and updates.
struct FetchEnv {
  const FetchOptions& options;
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
  // Requests sent ahead: this document's is taken out, and used when it is
  // the one this fetch would send, else closed. The others stay.
  std::deque<SentRequest>* sentAhead = nullptr;
  TlsClient* tls = nullptr;  // for secure targets: the run's TLS client
  // With options.followRedirects: a 301, 302, 303, 307 or 308 answer with a
  // Location is written here (toFollow) and ends the fetch as kMoved,
  // unlogged. Without it, a 301 or 302 with a Location (logged as moved) is
  // written here too.
  RedirectAnswer* redirect = nullptr;
  bool* styleSheet = nullptr;         // when given: set when the answer's Content-Type is text/css
  std::string* statusText = nullptr;  // when given: the status line after its version; empty when none came
  ConnectionPool* pool = nullptr;     // with options.keepAlive: connections kept between answers
  ExchangeBytes* exchange = nullptr;  // when given: filled with the exchange (empty request: none was sent)
};

// Where a connection for the target leads: requests to one place may share it.
std::string PlaceOf(const FetchTarget& target);

// The request bytes, from the request line to the empty line that ends them.
std::string FormatRequest(const FetchEnv& env, const FetchTarget& target, const std::string* ifModifiedSince);

FetchResult FetchDocument(FetchEnv& env, const FetchTarget& target);

// Connects and sends the request that FetchDocument would send now for the
// target. Quiet: on any failure nothing is returned and the document's own
// fetch tries again and reports.
std::optional<SentRequest> SendAhead(const FetchEnv& env, const FetchTarget& target);

}  // namespace trawler
