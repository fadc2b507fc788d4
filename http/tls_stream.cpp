/*
 * Runs TLS over another ByteStream by giving OpenSSL a BIO whose reads and writes call that lower
 * stream. Connect first brings the lower stream up, then drives the handshake step by step,
 * returning a wait request whenever OpenSSL needs the socket. Results travel in two translations:
 * the BIO callbacks turn a Transfer into return value, retry flag and errno, and Send and Receive
 * turn what SSL_get_error makes of these back into a Transfer. The error queue is cleared before
 * each handshake, read or write call, since a leftover entry would make SSL_get_error misjudge the
 * result.
 */
#include "http/tls_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace trawler {
namespace {

using Clock = StreamClock;

TlsStream& StreamOf(BIO* bio) { return *static_cast<TlsStream*>(BIO_get_data(bio)); }

int ReadLower(BIO* bio, char* into, int size) {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  TlsStream& stream = StreamOf(bio);
  const Transfer got = stream.lower().Receive(into, static_cast<size_t>(size));
  switch (got.state) {
    case Transfer::State::kMoved: return static_cast<int>(got.count);
    // 0 without a retry flag means the end; the flag set here is what ControlLower answers to
    // BIO_CTRL_EOF, by which OpenSSL tells an end from an error.
    case Transfer::State::kEnd: stream.SetLowerEnded(); return 0;
    // Without the retry flag OpenSSL would take the -1 for a fatal error instead of reporting
    // SSL_ERROR_WANT_READ.
    case Transfer::State::kWouldBlock: BIO_set_retry_read(bio); return -1;
    case Transfer::State::kError: errno = got.error; return -1;
  }
  return -1;
}

int WriteLower(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  const Transfer sent = StreamOf(bio).lower().Send(std::string_view(data, static_cast<size_t>(size)));
  switch (sent.state) {
    case Transfer::State::kMoved: return static_cast<int>(sent.count);
    case Transfer::State::kWouldBlock: BIO_set_retry_write(bio); return -1;
    case Transfer::State::kEnd:
    case Transfer::State::kError: errno = sent.error; return -1;
  }
  return -1;
}

long ControlLower(BIO* bio, int command, long, void*) {
  switch (command) {
    // OpenSSL flushes during the handshake and takes 0 for a failure.
    case BIO_CTRL_FLUSH: return 1;  // every write goes straight down
    case BIO_CTRL_EOF: return StreamOf(bio).lowerEnded() ? 1 : 0;
    default: return 0;
  }
}

// A BIO that carries the records through the stream below, as the socket BIO
// carries them through a socket.
BIO_METHOD* LowerStreamMethod() {
  // Made once, on first use, and shared by all streams; a failure is remembered as null, which
  // BeginHandshake reports.
  static BIO_METHOD* const method = [] {
    const int index = BIO_get_new_index();
    if (index == -1) return static_cast<BIO_METHOD*>(nullptr);
    BIO_METHOD* made = BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "trawler lower stream");
    if (made == nullptr) return made;
    BIO_meth_set_read(made, ReadLower);
    BIO_meth_set_write(made, WriteLower);
    BIO_meth_set_ctrl(made, ControlLower);
    return made;
  }();
  return method;
}

}  // namespace

TlsStream::TlsStream(std::unique_ptr<ByteStream> lower, TlsClient& tls, const std::string& host, int port,
                     int connectTimeoutSeconds)
    : lower_(std::move(lower)),
      tls_(tls),
      host_(host),
      sessionKey_(host + ":" + std::to_string(port)),
      connectTimeoutSeconds_(std::max(connectTimeoutSeconds, 0)) {}

TlsStream::~TlsStream() {
  if (ssl_ == nullptr) return;
  // Sends close_notify without waiting for the peer's. It is written through lower_, so the
  // session has to go while the lower stream still exists.
  if (SSL_is_init_finished(ssl_.get())) SSL_shutdown(ssl_.get());
  ssl_.reset();
  ERR_clear_error();
}

StreamStep TlsStream::Fail(std::string reason, bool certificateRefused) {
  phase_ = Phase::kFailed;
  ERR_clear_error();
  failure_ = {OpenFailureKind::kTls, host_, std::move(reason), certificateRefused};
  return StreamStep::Failed(failure_);
}

bool TlsStream::BeginHandshake() {
  // The handshake's last flight and the request are small writes one after
  // the other: held back until the first is acknowledged, the request would
  // wait for the server's delayed acknowledgement (40 ms) on every resumed
  // connection.
  const int noDelay = 1;
  (void)setsockopt(lower_->fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  ERR_clear_error();
  BIO_METHOD* method = LowerStreamMethod();
  if (method == nullptr) return false;
  ssl_ = tls_.NewSession(host_, &sessionKey_);
  if (ssl_ == nullptr) return false;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) {
    ssl_.reset();
    return false;
  }
  // The BIO points back at this object, which therefore must stay at its address as long as ssl_
  // lives.
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  // The session now owns the BIO; passing it for both directions uses up just one reference.
  SSL_set_bio(ssl_.get(), bio, bio);
  // Counted from the start of the successful TCP attempt, so both share one allowance: with 10
  // seconds and a TCP connect that took 3, the handshake has 7 left.
  deadline_ = lower_->timeoutOrigin() + std::chrono::seconds(connectTimeoutSeconds_);
  return true;
}

StreamStep TlsStream::Connect() {
  switch (phase_) {
    case Phase::kOpen: return StreamStep::Done();
    case Phase::kFailed: return StreamStep::Failed(failure_);
    case Phase::kLower: {
      StreamStep lower = lower_->Connect();
      if (lower.state != StreamStep::State::kDone) return lower;
      if (!BeginHandshake()) return Fail("handshake failed: out of memory");
      phase_ = Phase::kHandshake;
      break;
    }
    case Phase::kHandshake: break;
  }
  ERR_clear_error();
  const int result = SSL_connect(ssl_.get());
  if (result == 1) {
    tls_.CountHandshake(ssl_.get());
    phase_ = Phase::kOpen;
    handshakeDone_ = Clock::now();
    return StreamStep::Done();
  }
  const int error = SSL_get_error(ssl_.get(), result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    // Looked at only when the handshake cannot go on, so one that completes in this very call
    // succeeds even past the deadline.
    if (Clock::now() >= deadline_) return Fail("timed out");
    return StreamStep::Want(error == SSL_ERROR_WANT_READ ? StreamStep::State::kWantRead : StreamStep::State::kWantWrite,
                            deadline_);
  }
  // HandshakeFailure returns only text; whether the certificate was the cause shows in the counter
  // having gone up.
  const int refusedBefore = tls_.certificateRefusals();
  std::string reason = tls_.HandshakeFailure(ssl_.get(), result);
  return Fail(std::move(reason), tls_.certificateRefusals() > refusedBefore);
}

StreamStep TlsStream::WaitFailed() {
  // While the lower stream is still connecting, it decides, and may turn to its next address. A
  // handshake has no such alternative and fails for good.
  if (phase_ == Phase::kLower) return lower_->WaitFailed();
  if (phase_ != Phase::kHandshake) return Connect();
  return Fail("handshake cut");
}

Transfer TlsStream::Send(std::string_view bytes) {
  ERR_clear_error();
  errno = 0;
  // SSL_write takes an int, so longer input is cut to INT_MAX and the count tells how much went
  // out. After WouldBlock the call must be repeated with the same buffer, as OpenSSL refuses a
  // retry from another address.
  const int sent = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)));
  if (sent > 0) return Transfer::Moved(static_cast<size_t>(sent));
  const int error = SSL_get_error(ssl_.get(), sent);
  // Either call may need the opposite direction, for instance to answer a TLS 1.3 key update, so
  // the caller must wait for the event returned.
  if (error == SSL_ERROR_WANT_READ) return Transfer::WouldBlock(POLLIN);
  if (error == SSL_ERROR_WANT_WRITE) return Transfer::WouldBlock(POLLOUT);
  // errno was zeroed before the call, so a value here stems from the lower stream; a pure TLS
  // failure leaves 0 and becomes EPROTO.
  const int cause = errno != 0 ? errno : EPROTO;
  ERR_clear_error();
  return Transfer::Error(cause);
}

Transfer TlsStream::Receive(char* into, size_t size) {
  // Once seen, the end is final: later calls do not touch the session again.
  if (ended_) return Transfer::End();
  ERR_clear_error();
  errno = 0;
  const int received = SSL_read(ssl_.get(), into, static_cast<int>(std::min<size_t>(size, INT_MAX)));
  if (received > 0) return Transfer::Moved(static_cast<size_t>(received));
  switch (SSL_get_error(ssl_.get(), received)) {
    case SSL_ERROR_WANT_READ: return Transfer::WouldBlock(POLLIN);
    case SSL_ERROR_WANT_WRITE: return Transfer::WouldBlock(POLLOUT);
    case SSL_ERROR_ZERO_RETURN: ended_ = true; return Transfer::End();
    case SSL_ERROR_SYSCALL:
      if (errno == EINTR) return Transfer::WouldBlock(POLLIN);
      if (errno != 0) return Transfer::Error(errno);
      ended_ = true;  // an end without close_notify
      return Transfer::End();
    default: ERR_clear_error(); return Transfer::Error(EPROTO);
  }
}

// Decrypted bytes still held by the session would not show up in a poll of the socket, so they are
// asked for here.
bool TlsStream::Quiet() const { return !ended_ && ssl_ != nullptr && SSL_pending(ssl_.get()) == 0 && lower_->Quiet(); }

}  // namespace trawler
