// One HTTP exchange: the request, the status and headers, the statuses
// settled early, and the body stored in the local file. HTTP/1.0 with a
// connection per document; with KEEPALIVE HTTP/1.1 over kept connections.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/kinds.h"
#include "http/connection_pool.h"
#include "http/fetch_events.h"
#include "http/fetch_options.h"
#include "http/fetch_result.h"
#include "http/output_file.h"
#include "http/request_window.h"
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
  size_t headLength = 0;      // where the final answer's head ends in `answer`; 0: it did not end
  bool chunked = false;       // the final answer's body is chunked (its Transfer-Encoding ends in chunked)
};

// What one fetch is asked, and what it may use. The fetch writes nothing
// back through it: all it found comes back in its FetchOutcome.
struct FetchRequest {
  const FetchOptions& options;
  bool checkOnly = false;
  bool headMode = false;
  const Node& document;            // its URL: the Host field, the texts of its events
  int32_t knownDate = 0;           // the date its META entry holds (0: none), for If-Modified-Since
  std::string localFile = "";      // where the body goes
  const std::string* credentials;  // the Authorization credentials to send, or nullptr
  int64_t byteTotal = 0;           // the run's announced bytes before this fetch
  bool keepHtmlCopy = false;       // a stored HTML body comes back in the outcome's `body` too
  bool holdHtmlWrites = false;     // with keepHtmlCopy: see BodyCopy
  bool recordExchange = false;     // the exchange comes back in the outcome's `exchange`
  FetchListener* listener = nullptr;  // hears what happens; none: nobody
  TlsClient* tls = nullptr;           // for secure targets: the run's TLS client
  ConnectionPool* pool = nullptr;     // with options.keepAlive: connections kept between answers
  // Requests sent ahead: this document's is taken out, and used when it is
  // the one this fetch would send, else closed. The others stay.
  RequestWindow* window = nullptr;
};

// What a fetch makes of a date the document had.
enum class DateChange {
  kKept,       // untouched
  kSet,        // the answer's date (`date`)
  kForgotten,  // the stored copy was cut or is gone: the next run asks unconditionally
};

// All one fetch found out.
struct FetchOutcome {
  FetchResult result = FetchResult::kFailed;
  std::string statusText;  // the status line after its version ("404 Not Found"); empty when none came
  // With options.followRedirects: a 301, 302, 303, 307 or 308 answer with a
  // Location (toFollow), which ends the fetch as kMoved, unlogged. Without
  // it, a 301 or 302 with a Location, logged as moved.
  RedirectAnswer redirect;
  bool styleSheet = false;                // the answer's Content-Type is text/css
  bool certificateRefused = false;        // the TLS handshake failed the certificate check
  std::optional<std::string> realm;       // the realm a 401 named
  uint8_t kind = KIND_UNSET;              // of the answer's Content-Type
  int64_t length = 0;                     // its announced Content-Length (0: none)
  std::optional<int64_t> announcedBytes;  // the run's announced bytes after it, when it announced a length
  DateChange dateChange = DateChange::kKept;
  int32_t date = 0;                       // with kSet
  BodyCopy body;                          // with keepHtmlCopy: the stored HTML body
  ExchangeBytes exchange;                 // with recordExchange (empty request: none was sent)
};

// Writes what the outcome tells of the document into it and its META entry.
void RecordInDocument(const FetchOutcome& outcome, Node& document, Meta* meta);

// Where a connection for the target leads: requests to one place may share it.
std::string PlaceOf(const FetchTarget& target);

// The request bytes, from the request line to the empty line that ends them.
std::string FormatRequest(const FetchRequest& request, const FetchTarget& target, const std::string* ifModifiedSince);

FetchOutcome FetchDocument(const FetchRequest& request, const FetchTarget& target);

// Connects and sends the request that FetchDocument would send now for the
// target. Quiet: on any failure nothing is returned and the document's own
// fetch tries again and reports.
std::optional<SentRequest> SendAhead(const FetchRequest& request, const FetchTarget& target);

}  // namespace trawler
