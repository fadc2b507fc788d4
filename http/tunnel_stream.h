// A proxy's CONNECT tunnel over the stream to the proxy: the request, the
// proxy's reply read without waiting, then the bytes pass through untouched.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/answer_head.h"
#include "http/byte_stream.h"

namespace trawler {

// "host:port" for a CONNECT, an IPv6 literal in brackets.
std::string TunnelTarget(const std::string& targetHost, int targetPort);

// The CONNECT request for the target, with Basic credentials (their Base64
// text) when given.
std::string TunnelRequest(const std::string& targetHost, int targetPort,
                          const std::optional<std::string>& proxyAuthorization);

struct TunnelReply {
  enum class State { kIncomplete, kOpen, kRefused };
  State state = State::kIncomplete;
  size_t headLength = 0;  // kOpen: the bytes of the reply, its empty line included
  std::string reason;     // kRefused: "no answer", "answer cut", or the status line
};

// Judges the proxy's reply on the bytes received so far, read by the answer
// head reader: open for a recognised status line of a 2xx status and a head
// read to its end within kMaxHeaderBytes. `ended`: nothing more comes (the
// end of the stream, an error, a time-out); the reply is then never
// kIncomplete.
TunnelReply CheckTunnelReply(std::string_view received, bool ended);

class TunnelStream : public ByteStream {
 public:
  // Each wait for the proxy lasts at most `readTimeoutSeconds`.
  TunnelStream(std::unique_ptr<ByteStream> lower, const std::string& targetHost, int targetPort,
               const std::optional<std::string>& proxyAuthorization, int readTimeoutSeconds);

  // Fails as the stream to the proxy fails, or with kTunnel. Bytes that come
  // after the reply (the target speaks only after the ClientHello, so only a
  // broken proxy sends any) are kept for the stream above.
  StreamStep Connect() override;
  StreamStep WaitFailed() override;
  Transfer Send(std::string_view bytes) override { return lower_->Send(bytes); }
  // The bytes that came after the proxy's reply first.
  Transfer Receive(char* into, size_t size) override;
  int fd() const override { return lower_->fd(); }
  bool Quiet() const override { return afterReply_.empty() && lower_->Quiet(); }
  // When the proxy's reply was complete.
  StreamClock::time_point timeoutOrigin() const override { return opened_; }
  const std::string& peerAddress() const override { return lower_->peerAddress(); }

 private:
  enum class Phase { kLower, kSending, kReading, kOpen, kFailed };
  StreamStep Fail(OpenFailure failure);
  // A refusal with `reason`, or kStopped when a signal is pending.
  StreamStep Refuse(std::string reason);
  StreamStep Take(const TunnelReply& reply);
  StreamStep Send();
  StreamStep Read();

  std::unique_ptr<ByteStream> lower_;
  std::string target_;
  std::string request_;
  size_t sent_ = 0;
  AnswerHead head_;          // the proxy's reply
  std::string afterReply_;  // what came after it, for the stream above
  size_t afterReplyTaken_ = 0;
  int readTimeoutSeconds_;
  Phase phase_ = Phase::kLower;
  StreamClock::time_point lastProgress_{};
  StreamClock::time_point opened_{};
  OpenFailure failure_;  // kFailed
};

}  // namespace trawler
