// TLS over any lower stream: the handshake for a host, verified and resumed
// by the run's TlsClient, then the records through the stream below.
#pragma once

#include <memory>
#include <string>

#include "http/byte_stream.h"
#include "http/tls.h"

namespace trawler {

class TlsStream : public ByteStream {
 public:
  // The handshake follows the lower stream's opening and must be done within
  // `connectTimeoutSeconds` of its timeoutOrigin(). `tls` outlives the stream.
  TlsStream(std::unique_ptr<ByteStream> lower, TlsClient& tls, const std::string& host, int port,
            int connectTimeoutSeconds);
  ~TlsStream() override;  // says goodbye once, without waiting for the answer
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Fails with kTls, the reason as TlsClient tells it, "timed out", "handshake
  // cut", or "handshake failed: out of memory".
  StreamStep Connect() override;
  StreamStep WaitFailed() override;
  Transfer Send(std::string_view bytes) override;
  Transfer Receive(char* into, size_t size) override;
  int fd() const override { return lower_->fd(); }
  bool Quiet() const override;
  // When the handshake was done.
  StreamClock::time_point timeoutOrigin() const override { return handshakeDone_; }
  const std::string& peerAddress() const override { return lower_->peerAddress(); }

  // For the BIO that carries the records: the stream below, and whether its end showed.
  ByteStream& lower() { return *lower_; }
  void SetLowerEnded() { lowerEnded_ = true; }
  bool lowerEnded() const { return lowerEnded_; }

 private:
  enum class Phase { kLower, kHandshake, kOpen, kFailed };
  StreamStep Fail(std::string reason, bool certificateRefused = false);
  // Makes the session once the lower stream is open; false when out of memory.
  bool BeginHandshake();

  std::unique_ptr<ByteStream> lower_;  // outlives ssl_, whose goodbye goes through it
  TlsClient& tls_;
  std::string host_;
  std::string sessionKey_;  // "host:port", under which the session is kept; outlives ssl_
  int connectTimeoutSeconds_;
  Phase phase_ = Phase::kLower;
  StreamClock::time_point deadline_{};
  StreamClock::time_point handshakeDone_{};
  bool ended_ = false;  // the peer ended the TLS stream
  bool lowerEnded_ = false;
  OpenFailure failure_;  // kFailed
  SslPtr ssl_;
};

}  // namespace trawler
