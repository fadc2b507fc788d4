// What a fetch tells while it runs. The fetch prints nothing: it hands these
// events to its listener, and the driver turns them into the console, error
// output and error log texts (driver/fetch_texts.*).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/stream_failure.h"

namespace trawler {

enum class FetchNotice {
  kConnectFailed,        // every connect attempt failed
  kTlsFailed,            // the TLS handshake with `text` (host) failed for `detail`
  kTunnelRefused,        // the proxy refused the tunnel to `text` (host:port) for `detail`
  kNoConnection,         // no connection to `text` (host), `number` (port)
  kSendFailed,           // the request could not be sent
  kConditional,          // `text`: the If-Modified-Since date asked about
  kReceiveError,         // `number`: the errno of a failed receive
  kTimeout,              // no answer began within the connect time-out
  kNoAnswer,             // no status line came
  kUnknownHttp,          // a status line of another major version
  kStatus,               // `text`: the status line after its version ("200 OK")
  kNoHeaders,            // the header block did not come whole
  kHeadersTooLarge,      // the header block passed its bound
  kNotModified,          // 304, or a 401 taken as one
  kAuthorizationFailed,  // `text`: the realm a 401 named
  kMoved,                // `text`: the Location of a 301 (`number` 301) or 302 logged as moved
  kAnnouncedOverLimit,   // the announced length passes MAXDL
  kCannotCreate,         // `text`: the local file that could not be created
  kWriteFailed,          // `text`: the local file that could not be written
  kDecodedOverLimit,     // `text`: the limit's name (MAXFSIZE, MAXDL) that the decoded body passed
  kUndecodable,          // `text`: "CODING): REASON" of a body that does not decode
  kBodyCut,              // the body could not be read to its end
  kBodyEnded,            // the body's reading ended (after its progress)
  kClosedInstead,        // the server closed before any byte of the body
  kStored,               // the body is stored whole
  kDeadlinePassed,       // `number`: the DEADLINE in seconds that a failed document passed
};

struct FetchEvent {
  FetchNotice notice;
  std::string_view text = {};
  int64_t number = 0;
  std::string_view detail = {};
};

// The event that tells why a connection could not be opened; none for the
// failures that tell nothing (nothing tried, a stop).
std::optional<FetchEvent> EventOf(const OpenFailure& failure);

class FetchListener {
 public:
  virtual ~FetchListener() = default;
  virtual void OnEvent(const FetchEvent& event) = 0;
  // After each block of the body: the bytes received so far, and the length
  // announced for them (0: none to count against).
  virtual void OnBodyProgress(int64_t received, int64_t announced) = 0;
};

// A listener that hears nothing: for requests sent ahead, which stay quiet.
FetchListener& QuietListener();

}  // namespace trawler
