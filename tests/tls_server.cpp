/*
 * Plays one scripted behaviour for every connection, on a thread that serves them one after
 * another. The constructor builds the TLS context and opens the listener before it starts the
 * thread; Run accepts, Serve picks the behaviour and closes the socket, and ServeTls does the real
 * handshake and exchange. The test's thread reads the results through the request log and an
 * atomic byte count. Stopping goes through the listener, whose flag and wake descriptor end the
 * waits.
 */
#include "tests/tls_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <thread>

#include "tests/loopback_listener.h"
#include "tests/request_log.h"

namespace trawler::testkit {
namespace {

// The longest one poll lasts before stopping() is looked at again.
constexpr int kSliceMilliseconds = 200;
// How long a client may take for each step of its handshake and request.
constexpr int kClientSeconds = 5;

}  // namespace

struct TlsServer::Impl {
  TlsBehaviour behaviour;
  std::string answer;
  SSL_CTX* context = nullptr;
  LoopbackListener listener;  // outlives `thread`, which is joined before it closes
  RequestLog log;
  std::atomic<size_t> silentBytes{0};
  std::thread thread;

  bool stopping() const { return listener.stopping(); }
  bool MakeContext(const ServerIdentity& identity);
  void Run();
  void Serve(int fd);
  void ServeTls(int fd);
  // True when `fd` became readable; false on a stop or after `seconds`.
  bool WaitReadable(int fd, int seconds);
  void HoldUntilClosed(int fd);
};

bool TlsServer::Impl::MakeContext(const ServerIdentity& identity) {
  context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) return false;
  // Current OpenSSL refuses TLS 1.0 above security level 0, so pinning the version alone would
  // make every handshake fail.
  if (behaviour == TlsBehaviour::kTls10Only) {
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
  }
  return SSL_CTX_use_certificate_chain_file(context, identity.certFile.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(context, identity.keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
}

bool TlsServer::Impl::WaitReadable(int fd, int seconds) {
  // Time is counted in whole slices: 5 seconds are 25 polls of 200 ms. A poll interrupted by a
  // signal also counts as one, so the wait can end a little early.
  for (int waited = 0; waited < seconds * 1000 && !stopping(); waited += kSliceMilliseconds) {
    pollfd entries[2] = {{listener.wakeFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = poll(entries, 2, kSliceMilliseconds);
    if (ready < 0 && errno != EINTR) return false;
    // The wake descriptor is checked first, so a stop wins over data that arrived at the same
    // moment.
    if (entries[0].revents != 0) return false;
    if (entries[1].revents != 0) return true;
  }
  return false;
}

void TlsServer::Impl::HoldUntilClosed(int fd) {
  char chunk[4096];
  while (!stopping()) {
    // False here means a quiet second as well as a stop; the loop condition tells the two apart.
    if (!WaitReadable(fd, 1)) continue;
    const ssize_t received = recv(fd, chunk, sizeof chunk, 0);
    if (received == 0) return;
    if (received > 0) silentBytes += static_cast<size_t>(received);
    if (received < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
  }
}

void TlsServer::Impl::ServeTls(int fd) {
  // Blocking with time-outs: each step ends by itself.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const timeval limit{kClientSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(context);
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char chunk[4096];
    // The head ends at the first blank line. A time-out, a close or an error ends the loop too,
    // and whatever had arrived by then is recorded.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int received = SSL_read(ssl, chunk, sizeof chunk);
      if (received <= 0) break;
      request.append(chunk, static_cast<size_t>(received));
    }
    log.Record(std::move(request));
    if (!answer.empty()) SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
    // A single call sends close_notify and does not wait for the client's own.
    if (behaviour != TlsBehaviour::kAnswerWithoutGoodbye) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // OpenSSL keeps its error queue per thread, and this thread goes on to the next connection, so
  // leftovers are dropped here.
  ERR_clear_error();
}

void TlsServer::Impl::Serve(int fd) {
  char chunk[4096];
  switch (behaviour) {
    case TlsBehaviour::kAnswer:
    case TlsBehaviour::kAnswerWithoutGoodbye:
    case TlsBehaviour::kTls10Only: ServeTls(fd); break;
    case TlsBehaviour::kGarbage:
      if (WaitReadable(fd, kClientSeconds) && recv(fd, chunk, sizeof chunk, 0) > 0) {
        static const char kGarbage[] = "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nThis is no TLS.\n";
        // `sizeof kGarbage - 1` leaves out the terminating NUL. Without MSG_NOSIGNAL, a client
        // that has already gone would raise SIGPIPE in the test process.
        [[maybe_unused]] const ssize_t sent = send(fd, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
      }
      break;
    case TlsBehaviour::kCutAfterHello:
      if (WaitReadable(fd, kClientSeconds)) [[maybe_unused]]
        const ssize_t received = recv(fd, chunk, sizeof chunk, 0);
      break;
    case TlsBehaviour::kSilent: HoldUntilClosed(fd); break;
  }
  // Unread bytes would turn the close into a reset.
  while (recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

void TlsServer::Impl::Run() {
  while (!stopping()) {
    if (!WaitReadable(listener.fd(), 1)) continue;
    const int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    log.CountConnection();
    // The next connection is accepted only after this one ends, so a held client keeps later ones
    // waiting in the backlog.
    Serve(fd);
  }
}

TlsServer::TlsServer(TlsBehaviour behaviour, const ServerIdentity& identity, std::string answer)
    : impl_(std::make_unique<Impl>()) {
  impl_->behaviour = behaviour;
  impl_->answer = std::move(answer);
  if (!impl_->MakeContext(identity) || !impl_->listener.Open(false)) {
    std::cerr << "TlsServer: cannot set up the server\n";
    return;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

// The order matters: Stop() wakes the thread, the join waits until it no longer uses the context,
// and only then is the context freed. After a failed setup there is no thread to join, and
// SSL_CTX_free accepts null.
TlsServer::~TlsServer() {
  impl_->listener.Stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  SSL_CTX_free(impl_->context);
}

int TlsServer::port() const { return impl_->listener.port(); }

std::vector<std::string> TlsServer::requests() const { return impl_->log.requests(); }

int TlsServer::connections() const { return impl_->log.connections(); }

size_t TlsServer::silentBytes() const { return impl_->silentBytes; }

}  // namespace trawler::testkit
