/*
 * Sets up one OpenSSL client context, makes the per-connection sessions from it and puts failed
 * handshakes into words. Create configures verification and installs KeepSession, which OpenSSL
 * calls when a server hands out a session; NewSession offers the kept one to the next connection
 * with the same key. Context and session carry raw pointers as app data, to the client and to the
 * key, which is how the static callback finds its map. The failure methods read OpenSSL's
 * per-thread error queue, so they must run right after the failed call.
 */
#include "http/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace trawler {
namespace {

bool IsIpLiteral(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Takes the earliest queued error, usually the root cause, and drops the rest so that they cannot
// colour a later SSL_get_error.
std::string FirstError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

void SslFree::operator()(SSL* ssl) const { SSL_free(ssl); }

std::unique_ptr<TlsClient> TlsClient::Create(const TlsSettings& settings, std::string& error) {
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    error = "cannot create the TLS context: " + FirstError("out of memory");
    return nullptr;
  }
  // From here the client owns the context, so the early return below frees it as well.
  std::unique_ptr<TlsClient> client(new TlsClient(context));
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // Servers often end an HTTP/1.0 answer without close_notify: that is the end too.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // SSL_write may then return after part of the data, and the caller has to send the rest.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE);
  if (settings.insecure) {
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  } else {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // A missing system store is no error here: the handshake reports the unknown issuer.
    SSL_CTX_set_default_verify_paths(context);
    ERR_clear_error();
  }
  if (settings.caFile && SSL_CTX_load_verify_locations(context, settings.caFile->c_str(), nullptr) != 1) {
    error = "cannot load the CA file " + *settings.caFile + ": " + FirstError("no certificate in it");
    return nullptr;
  }
  // TLS 1.3 tickets arrive after the handshake; the callback keeps the last
  // one of each host and port.
  SSL_CTX_set_app_data(context, client.get());
  // OpenSSL keeps no copy of its own: the sessions live only in sessions_, filled by the callback.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context, KeepSession);
  return client;
}

TlsClient::~TlsClient() {
  for (auto& [key, session] : sessions_) SSL_SESSION_free(session);
  SSL_CTX_free(context_);
}

// Returning 1 takes over the reference to the session that OpenSSL passes in; returning 0 leaves
// it with OpenSSL.
int TlsClient::KeepSession(SSL* ssl, SSL_SESSION* session) {
  auto* client = static_cast<TlsClient*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  const auto* key = static_cast<const std::string*>(SSL_get_app_data(ssl));
  if (client == nullptr || key == nullptr) return 0;
  // A new key starts as a null pointer; for a known one the older session is freed before it is
  // replaced.
  SSL_SESSION*& kept = client->sessions_[*key];
  if (kept != nullptr) SSL_SESSION_free(kept);
  kept = session;
  return 1;  // the session is ours now
}

SslPtr TlsClient::NewSession(const std::string& host, const std::string* sessionKey) {
  SslPtr ssl(SSL_new(context_));
  if (ssl == nullptr) return nullptr;
  SSL_set_app_data(ssl.get(), const_cast<std::string*>(sessionKey));
  const bool ipLiteral = IsIpLiteral(host);
  // SNI carries DNS names only, so an IP literal is left out and checked against the certificate's
  // addresses below.
  bool prepared = ipLiteral || SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1;
  if (SSL_get_verify_mode(ssl.get()) != SSL_VERIFY_NONE) {
    prepared = prepared && (ipLiteral ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) == 1
                                      : SSL_set1_host(ssl.get(), host.c_str()) == 1);
  }
  if (!prepared) return nullptr;
  const auto kept = sessions_.find(*sessionKey);
  // SSL_set_session takes a reference of its own, so the map keeps its session for further
  // connections.
  if (kept != sessions_.end()) SSL_set_session(ssl.get(), kept->second);
  return ssl;
}

std::string TlsClient::HandshakeFailure(SSL* ssl, int result) {
  // Counted before FailureReason runs, because that clears the error queue SSL_get_error depends
  // on.
  if (SSL_get_error(ssl, result) == SSL_ERROR_SSL && SSL_get_verify_result(ssl) != X509_V_OK) ++certificateRefusals_;
  return FailureReason(ssl, result);
}

std::string TlsClient::FailureReason(SSL* ssl, int result) {
  const int error = SSL_get_error(ssl, result);
  const long verified = SSL_get_verify_result(ssl);
  // The verify result counts only together with SSL_ERROR_SSL: in insecure mode it can be bad
  // while the connection fails for another reason, such as a reset.
  if (error == SSL_ERROR_SSL && verified != X509_V_OK) {
    ERR_clear_error();
    switch (verified) {
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return "unknown issuer";
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH: return "certificate name mismatch";
      case X509_V_ERR_CERT_HAS_EXPIRED: return "certificate expired";
      case X509_V_ERR_CERT_NOT_YET_VALID: return "certificate not yet valid";
      default: return std::string("certificate rejected: ") + X509_verify_cert_error_string(verified);
    }
  }
  if (error != SSL_ERROR_SSL) {
    // The peer closed or reset the connection.
    ERR_clear_error();
    return "handshake cut";
  }
  // Only peeked at, so that a reason not listed here is still in the queue for FirstError at the
  // end.
  const unsigned long code = ERR_peek_error();
  if (ERR_GET_LIB(code) == ERR_LIB_SSL) {
    switch (ERR_GET_REASON(code)) {
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
      case SSL_R_VERSION_TOO_LOW:
      case SSL_R_NO_PROTOCOLS_AVAILABLE: ERR_clear_error(); return "protocol too old";
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_UNKNOWN_PROTOCOL:
      case SSL_R_PACKET_LENGTH_TOO_LONG:
      case SSL_R_HTTP_REQUEST: ERR_clear_error(); return "not a TLS server";
      case SSL_R_UNEXPECTED_EOF_WHILE_READING: ERR_clear_error(); return "handshake cut";
      default: break;
    }
  }
  return "handshake failed: " + FirstError("unknown error");
}

void TlsClient::CountHandshake(SSL* ssl) { ++(SSL_session_reused(ssl) ? resumedHandshakes_ : fullHandshakes_); }

}  // namespace trawler
