// Why a connection could not be opened, as a value: the caller decides
// whether and where to tell it.
#pragma once

#include <string>

namespace trawler {

enum class OpenFailureKind {
  kNone,
  kNotTried,        // nothing resolves, no socket could be made, or no memory: nothing to tell
  kConnect,         // a connect attempt was made and every one failed (a proxy's too)
  kTls,             // the TLS handshake with `where` failed
  kTunnel,          // the proxy did not open the tunnel to `where`
  kStopped,         // a pending signal ended it: nothing to tell
  kRequestUnsent,   // the request to send once open could not be sent: the caller tells it in its own words
  kDeadlinePassed,  // the deadline set on the connection passed first: the caller tells it
};

struct OpenFailure {
  OpenFailureKind kind = OpenFailureKind::kNone;
  // kTls: the host; kTunnel: the target as "host:port", an IPv6 literal in brackets.
  std::string where;
  // kTls and kTunnel: the short English reason.
  std::string reason;
  // kTls: the server's certificate was refused.
  bool certificateRefused = false;
};

}  // namespace trawler
