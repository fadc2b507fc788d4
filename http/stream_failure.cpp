/*
 * Maps the kind of an open failure to a line ready to print, or to an empty string.
 */
#include "http/stream_failure.h"

namespace trawler {

std::string OpenFailureText(const OpenFailure& failure) {
  // Without a default label, a compiler can warn when a newly added kind is missing here.
  switch (failure.kind) {
    case OpenFailureKind::kConnect: return "[Socket] Connect error!\n";
    case OpenFailureKind::kTls: return "! TLS connection to " + failure.where + " failed: " + failure.reason + "\n";
    case OpenFailureKind::kTunnel: return "! Proxy refused CONNECT to " + failure.where + ": " + failure.reason + "\n";
    case OpenFailureKind::kNone:
    case OpenFailureKind::kNotTried:
    case OpenFailureKind::kStopped:
    case OpenFailureKind::kRequestUnsent:
    case OpenFailureKind::kDeadlinePassed: break;
  }
  return "";
}

}  // namespace trawler
