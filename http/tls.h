// The TLS side of HTTPS: one client context per run, with the trusted
// certificates, the verification mode and the sessions kept for resumption.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;

namespace trawler {

struct SslFree {
  void operator()(ssl_st* ssl) const;
};
using SslPtr = std::unique_ptr<ssl_st, SslFree>;

struct TlsSettings {
  // A PEM bundle trusted besides the system's store.
  std::optional<std::string> caFile;
  // Accepts any certificate for any name.
  bool insecure = false;
};

class TlsClient {
 public:
  // nullptr with a short English `error` when the context cannot be made or
  // the CA file cannot be loaded.
  static std::unique_ptr<TlsClient> Create(const TlsSettings& settings, std::string& error);

  ~TlsClient();  // frees the kept sessions and the context
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  int fullHandshakes() const { return fullHandshakes_; }
  int resumedHandshakes() const { return resumedHandshakes_; }

  // A client session for `host` (a DNS name or an IP literal), its I/O not
  // yet set: SNI for names, the name or address check unless insecure, and
  // the session last kept under `sessionKey`, which must outlive the session.
  // nullptr when out of memory.
  SslPtr NewSession(const std::string& host, const std::string* sessionKey);
  // Counts a completed handshake as full or resumed.
  void CountHandshake(ssl_st* ssl);
  // Why the handshake of `ssl` failed, `result` being what SSL_connect gave:
  // a short English reason. Clears the thread's error queue.
  static std::string FailureReason(ssl_st* ssl, int result);
  // FailureReason, counting the failures where the server's certificate was refused.
  std::string HandshakeFailure(ssl_st* ssl, int result);
  int certificateRefusals() const { return certificateRefusals_; }

 private:
  explicit TlsClient(ssl_ctx_st* context) : context_(context) {}
  static int KeepSession(ssl_st* ssl, ssl_session_st* session);

  ssl_ctx_st* context_;
  std::map<std::string, ssl_session_st*> sessions_;  // by "host:port"; owned
  int fullHandshakes_ = 0;
  int resumedHandshakes_ = 0;
  int certificateRefusals_ = 0;
};

}  // namespace trawler
