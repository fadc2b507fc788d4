/*
 * Turns a failed connection attempt into the event a listener hears, if any, and supplies the
 * do-nothing listener for fetches given none.
 */
#include "http/fetch_events.h"

namespace trawler {
namespace {

class Quiet final : public FetchListener {
 public:
  void OnEvent(const FetchEvent&) override {}
  void OnBodyProgress(int64_t, int64_t) override {}
};

}  // namespace

std::optional<FetchEvent> EventOf(const OpenFailure& failure) {
  switch (failure.kind) {
    case OpenFailureKind::kConnect: return FetchEvent{FetchNotice::kConnectFailed};
    // The event only views the failure's texts, so it must be used while they live.
    case OpenFailureKind::kTls: return FetchEvent{FetchNotice::kTlsFailed, failure.where, 0, failure.reason};
    case OpenFailureKind::kTunnel: return FetchEvent{FetchNotice::kTunnelRefused, failure.where, 0, failure.reason};
    case OpenFailureKind::kNone:
    case OpenFailureKind::kNotTried:
    case OpenFailureKind::kStopped:
    case OpenFailureKind::kRequestUnsent:
    case OpenFailureKind::kDeadlinePassed: break;
  }
  return std::nullopt;
}

FetchListener& QuietListener() {
  // One instance, built on the first call, serves every caller; it holds no state.
  static Quiet quiet;
  return quiet;
}

}  // namespace trawler
