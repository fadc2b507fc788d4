#include "http/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <ostream>
#include <utility>

#include "base/limits.h"
#include "base/signal_flag.h"
#include "http/headers.h"
#include "http/tls.h"

namespace trawler {
namespace {

// Longest single sleep of any wait, so that a pending signal is noticed soon.
constexpr int64_t kSliceMilliseconds = 200;

using Clock = std::chrono::steady_clock;

enum class WaitResult { kReady, kTimedOut, kStopped, kFailed };

// Waits until `events` (or an error or hang-up) is reported on `fd`, at most
// until `deadline` (past: one look without waiting). Sleeps in short slices
// and gives up as soon as a signal is pending.
WaitResult PollUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (SignalPending()) return WaitResult::kStopped;
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int slice = static_cast<int>(std::clamp<int64_t>(left, 0, kSliceMilliseconds));
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, slice);
    if (ready > 0) return (entry.revents & POLLNVAL) ? WaitResult::kFailed : WaitResult::kReady;
    if (ready < 0 && errno != EINTR) return WaitResult::kFailed;
    if (ready == 0 && Clock::now() >= deadline) return WaitResult::kTimedOut;
  }
}

// As PollUntil, at most `seconds` (0: one look without waiting).
WaitResult PollSliced(int fd, short events, int seconds) {
  return PollUntil(fd, events, Clock::now() + std::chrono::seconds(std::max(seconds, 0)));
}

// The address as text, "127.0.0.1" or "::1"; empty when it cannot be told.
std::string NumericAddress(const addrinfo& address) {
  char text[NI_MAXHOST];
  if (getnameinfo(address.ai_addr, address.ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return text;
}

// The addresses of `host`: a numeric address is taken as it is, anything
// else goes through the resolver. nullptr when nothing resolves.
addrinfo* Resolve(const std::string& host, int port) {
  if (host.empty() || port < 0 || port > 65535) return nullptr;
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) return found;
  hints.ai_flags = AI_NUMERICSERV;
  found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) return found;
  return nullptr;
}

enum class ConnectResult { kConnected, kNoSocket, kFailed, kStopped };

// Connects the non-blocking socket `fd` to `address` within `seconds`.
ConnectResult ConnectWithin(int fd, const addrinfo& address, int seconds) {
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return ConnectResult::kConnected;
  if (errno != EINPROGRESS && errno != EINTR) return ConnectResult::kFailed;
  switch (PollSliced(fd, POLLOUT, seconds)) {
    case WaitResult::kReady: break;
    case WaitResult::kStopped: return ConnectResult::kStopped;
    default: return ConnectResult::kFailed;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return ConnectResult::kFailed;
  return ConnectResult::kConnected;
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const std::string& host, int port, int connectTimeoutSeconds,
                                             int readTimeoutSeconds, std::ostream& out, TlsClient* tls) {
  addrinfo* addresses = Resolve(host, port);
  if (addresses == nullptr) return nullptr;

  int connected = -1;
  std::string peer;
  bool connectFailed = false;
  Clock::time_point attemptStart;
  for (const addrinfo* address = addresses; address != nullptr && connected < 0; address = address->ai_next) {
    const int fd =
        socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (fd < 0) continue;
    attemptStart = Clock::now();
    const ConnectResult result = ConnectWithin(fd, *address, connectTimeoutSeconds);
    if (result == ConnectResult::kConnected) {
      connected = fd;
      peer = NumericAddress(*address);
      break;
    }
    close(fd);
    if (result == ConnectResult::kStopped) {
      // The program is about to stop; trying further addresses would only delay it.
      connectFailed = false;
      break;
    }
    connectFailed = true;
  }
  freeaddrinfo(addresses);

  if (connected < 0) {
    if (connectFailed) out << "[Socket] Connect error!\n";
    return nullptr;
  }
  Connection* conn = new (std::nothrow) Connection(connected, readTimeoutSeconds);
  if (conn == nullptr) {
    close(connected);
    return nullptr;
  }
  std::unique_ptr<Connection> connection(conn);
  connection->peerAddress_ = std::move(peer);
  if (tls != nullptr &&
      !connection->StartTls(*tls, host, port, attemptStart + std::chrono::seconds(std::max(connectTimeoutSeconds, 0)),
                            out)) {
    return nullptr;
  }
  return connection;
}

std::unique_ptr<Connection> Connection::StartOpening(const std::string& host, int port, int connectTimeoutSeconds,
                                                     int readTimeoutSeconds, TlsClient* tls, std::string request) {
  addrinfo* addresses = Resolve(host, port);
  if (addresses == nullptr) return nullptr;
  int started = -1;
  std::string peer;
  for (const addrinfo* address = addresses; address != nullptr && started < 0; address = address->ai_next) {
    const int fd =
        socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
      started = fd;
      peer = NumericAddress(*address);
    } else {
      close(fd);
    }
  }
  freeaddrinfo(addresses);
  if (started < 0) return nullptr;
  std::unique_ptr<Connection> conn(new (std::nothrow) Connection(started, readTimeoutSeconds));
  if (!conn) {
    close(started);
    return nullptr;
  }
  conn->peerAddress_ = std::move(peer);
  conn->opening_ = Opening::kConnecting;
  conn->openingTls_ = tls;
  conn->openingHost_ = host;
  conn->sessionKey_ = host + ":" + std::to_string(port);
  conn->unsent_ = std::move(request);
  conn->openingDeadline_ = Clock::now() + std::chrono::seconds(std::max(connectTimeoutSeconds, 0));
  return conn;
}

bool Connection::AdvanceOnce(bool& alive) {
  auto fail = [&] {
    opening_ = Opening::kFailed;
    alive = false;
    ERR_clear_error();
    return false;
  };
  auto wait = [&](short events) {
    openingWaitsFor_ = events;
    return false;
  };
  switch (opening_) {
    case Opening::kDone: return false;
    case Opening::kFailed: alive = false; return false;
    case Opening::kConnecting: {
      pollfd entry{fd_, POLLOUT, 0};
      const int ready = poll(&entry, 1, 0);
      if (ready == 0 || (ready < 0 && errno == EINTR)) return wait(POLLOUT);
      int error = 0;
      socklen_t length = sizeof error;
      if (ready < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return fail();
      opening_ = Opening::kSending;
      if (openingTls_ == nullptr) return true;
      const int noDelay = 1;  // as for a connection opened at once
      (void)setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
      ERR_clear_error();
      ssl_ = openingTls_->NewSession(fd_, openingHost_, &sessionKey_);
      if (ssl_ == nullptr) return fail();
      opening_ = Opening::kHandshaking;
      return true;
    }
    case Opening::kHandshaking: {
      ERR_clear_error();
      const int result = SSL_connect(ssl_);
      if (result == 1) {
        openingTls_->CountHandshake(ssl_);
        opening_ = Opening::kSending;
        return true;
      }
      const int error = SSL_get_error(ssl_, result);
      if (error == SSL_ERROR_WANT_READ) return wait(POLLIN);
      if (error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT);
      return fail();
    }
    case Opening::kSending: {
      if (unsent_.empty()) {
        opening_ = Opening::kDone;
        return false;
      }
      if (ssl_ != nullptr) {
        ERR_clear_error();
        const int sent = SSL_write(ssl_, unsent_.data(), static_cast<int>(std::min<size_t>(unsent_.size(), INT_MAX)));
        if (sent > 0) {
          unsent_.erase(0, static_cast<size_t>(sent));
          return true;
        }
        const int error = SSL_get_error(ssl_, sent);
        if (error == SSL_ERROR_WANT_READ) return wait(POLLIN);
        if (error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT);
        return fail();
      }
      const ssize_t sent = send(fd_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        unsent_.erase(0, static_cast<size_t>(sent));
        return true;
      }
      if (sent < 0 && errno == EINTR) return true;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return wait(POLLOUT);
      return fail();
    }
  }
  return false;
}

bool Connection::Advance() {
  bool alive = true;
  while (AdvanceOnce(alive)) {
  }
  if (opening_ == Opening::kDone) unsent_ = std::string();
  return alive;
}

bool Connection::FinishOpening() {
  while (Advance()) {
    if (opening_ == Opening::kDone) return true;
    if (PollUntil(fd_, openingWaitsFor_, std::min(openingDeadline_, deadline_)) != WaitResult::kReady) {
      opening_ = Opening::kFailed;
      return false;
    }
  }
  return false;
}

std::unique_ptr<Connection> Connection::OpenTunnel(const std::string& proxyHost, int proxyPort,
                                                   const std::string& targetHost, int targetPort,
                                                   const std::optional<std::string>& proxyAuthorization,
                                                   int connectTimeoutSeconds, int readTimeoutSeconds, std::ostream& out,
                                                   TlsClient& tls) {
  std::unique_ptr<Connection> connection =
      Open(proxyHost, proxyPort, connectTimeoutSeconds, readTimeoutSeconds, out, nullptr);
  if (!connection) return nullptr;
  // An IPv6 literal takes brackets in the authority.
  const bool ipv6 = targetHost.find(':') != std::string::npos;
  const std::string target = (ipv6 ? "[" + targetHost + "]" : targetHost) + ":" + std::to_string(targetPort);
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (proxyAuthorization) request += "Proxy-Authorization: Basic " + *proxyAuthorization + "\r\n";
  request += "\r\n";
  if (connection->Write(request) != 0) {
    if (!SignalPending()) out << "! Proxy refused CONNECT to " << target << ": no answer\n";
    return nullptr;
  }
  std::string statusLine;
  bool answered = connection->Gets(statusLine, kResponseLineSize) == 0;
  size_t headerBytes = statusLine.size();
  std::string line;
  while (answered) {
    if (connection->Gets(line, kResponseLineSize) != 0 || headerBytes > kMaxHeaderBytes) {
      answered = false;
      break;
    }
    if (line.empty()) break;
    headerBytes += line.size() + 2;
  }
  if (SignalPending()) return nullptr;
  const StatusLine parsed = ParseStatusLine(statusLine);
  const bool success = parsed.recognised && parsed.status >= 200 && parsed.status < 300;
  if (!answered || !success) {
    const std::string reason = statusLine.empty() ? "no answer" : success ? "answer cut" : statusLine;
    out << "! Proxy refused CONNECT to " << target << ": " << reason << "\n";
    return nullptr;
  }
  // The target speaks only after the ClientHello: nothing may follow the
  // proxy's answer yet.
  connection->position_ = 0;
  connection->count_ = 0;
  if (!connection->StartTls(tls, targetHost, targetPort,
                            Clock::now() + std::chrono::seconds(std::max(connectTimeoutSeconds, 0)), out)) {
    return nullptr;
  }
  return connection;
}

bool Connection::StartTls(TlsClient& tls, const std::string& host, int port, Clock::time_point deadline,
                          std::ostream& out) {
  sessionKey_ = host + ":" + std::to_string(port);
  // The handshake's last flight and the request are small writes one after
  // the other: held back until the first is acknowledged, the request would
  // wait for the server's delayed acknowledgement (40 ms) on every resumed
  // connection.
  const int noDelay = 1;
  (void)setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  ERR_clear_error();
  ssl_ = tls.NewSession(fd_, host, &sessionKey_);
  if (ssl_ == nullptr) {
    out << "! TLS connection to " << host << " failed: handshake failed: out of memory\n";
    ERR_clear_error();
    return false;
  }
  for (;;) {
    ERR_clear_error();
    const int result = SSL_connect(ssl_);
    if (result == 1) {
      tls.CountHandshake(ssl_);
      return true;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      out << "! TLS connection to " << host << " failed: " << tls.HandshakeFailure(ssl_, result) << "\n";
      return false;
    }
    switch (PollUntil(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
      case WaitResult::kReady: break;
      case WaitResult::kStopped: return false;  // the program is stopping
      case WaitResult::kTimedOut: out << "! TLS connection to " << host << " failed: timed out\n"; return false;
      case WaitResult::kFailed: out << "! TLS connection to " << host << " failed: handshake cut\n"; return false;
    }
  }
}

int64_t Connection::TlsReadOnce(char* into, size_t size, short& waitFor) {
  if (tlsEnded_) return 0;
  ERR_clear_error();
  errno = 0;
  const int received = SSL_read(ssl_, into, static_cast<int>(std::min<size_t>(size, INT_MAX)));
  if (received > 0) return received;
  switch (SSL_get_error(ssl_, received)) {
    case SSL_ERROR_WANT_READ: waitFor = POLLIN; return -1;
    case SSL_ERROR_WANT_WRITE: waitFor = POLLOUT; return -1;
    case SSL_ERROR_ZERO_RETURN: tlsEnded_ = true; return 0;
    case SSL_ERROR_SYSCALL:
      if (errno == EINTR) {
        waitFor = POLLIN;
        return -1;
      }
      if (errno != 0) return -2;
      tlsEnded_ = true;  // an end without close_notify
      return 0;
    default:
      ERR_clear_error();
      errno = EPROTO;
      return -2;
  }
}

bool Connection::TlsWait(int seconds) {
  if (!EnsureBuffer()) return WaitReadable(seconds);
  const Clock::time_point deadline = std::min(Clock::now() + std::chrono::seconds(std::max(seconds, 0)), deadline_);
  // Readable bytes may hold no data (a session ticket): wait for data itself.
  for (;;) {
    if (SignalPending()) return false;
    short waitFor = POLLIN;
    const int64_t received = TlsReadOnce(buffer_.get(), kSocketBufferSize, waitFor);
    if (received >= 0) {  // the end shows again at the next read
      position_ = 0;
      count_ = static_cast<size_t>(received);
      return true;
    }
    if (received == -2) {
      pendingError_ = errno;
      return true;
    }
    if (PollUntil(fd_, waitFor, deadline) != WaitResult::kReady) return false;
  }
}

bool Connection::TakePendingError(bool reportErrors) {
  if (pendingError_ == 0) return false;
  errno = std::exchange(pendingError_, 0);
  if (reportErrors && errors_) *errors_ << "[Socket] Error on socket recv: " << std::strerror(errno) << "\n";
  return true;
}

int64_t Connection::TlsRefill(bool reportErrors) {
  for (;;) {
    if (SignalPending()) return -1;
    if (TakePendingError(reportErrors)) return -1;
    short waitFor = POLLIN;
    const int64_t received = TlsReadOnce(buffer_.get(), kSocketBufferSize, waitFor);
    if (received >= 0) {
      count_ = static_cast<size_t>(received);
      return received;
    }
    if (received == -2) {
      if (reportErrors && errors_) *errors_ << "[Socket] Error on socket recv: " << std::strerror(errno) << "\n";
      return -1;
    }
    if (!PollFor(waitFor, readTimeoutSeconds_)) return -1;
  }
}

int64_t Connection::TlsReadInto(char* block, size_t placed, size_t size) {
  while (placed < size) {
    if (SignalPending()) return -1;
    short waitFor = POLLIN;
    const int64_t received = TlsReadOnce(block + placed, size - placed, waitFor);
    if (received == 0) break;
    if (received == -2) return -1;
    if (received == -1) {
      if (!PollFor(waitFor, readTimeoutSeconds_)) return -1;
      continue;
    }
    placed += static_cast<size_t>(received);
  }
  return static_cast<int64_t>(placed);
}

int Connection::TlsWrite(std::string_view bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ERR_clear_error();
    const int sent = SSL_write(ssl_, next, static_cast<int>(std::min<size_t>(left, INT_MAX)));
    if (sent > 0) {
      next += sent;
      left -= static_cast<size_t>(sent);
      continue;
    }
    const int error = SSL_get_error(ssl_, sent);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      return -1;
    }
    if (!PollFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, readTimeoutSeconds_)) {
      return -1;
    }
  }
  return 0;
}

Connection::Connection(int fd, int readTimeoutSeconds) : fd_(fd), readTimeoutSeconds_(readTimeoutSeconds) {}

// The socket is never shared (close-on-exec), so closing it ends the connection.
// A TLS session says goodbye once, without waiting for the answer.
Connection::~Connection() {
  if (ssl_ != nullptr) {
    if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ERR_clear_error();
  }
  if (fd_ >= 0) close(fd_);
}

int Connection::Write(std::string_view bytes) {
  if (fd_ < 0) return -1;
  if (ssl_ != nullptr) return TlsWrite(bytes);
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t sent = send(fd_, next, left, MSG_NOSIGNAL);
    if (sent > 0) {
      next += sent;
      left -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!PollFor(POLLOUT, readTimeoutSeconds_)) return -1;
      continue;
    }
    return -1;
  }
  return 0;
}

int Connection::Puts(std::string_view text) {
  const int result = Write(text);
  if (result != 0) return result;
  return Write("\r\n");
}

bool Connection::Wait(int seconds) {
  if (count_ > 0 || pendingError_ != 0 || fd_ < 0) return true;
  if (ssl_ != nullptr) return TlsWait(seconds);
  if (!EnsureBuffer() || SignalPending()) return WaitReadable(seconds);
  // Receive first: the answer is usually there already, and a wait costs a
  // system call of its own.
  const ssize_t received = recv(fd_, buffer_.get(), kSocketBufferSize, 0);
  if (received >= 0) {  // the end shows again at the next read
    position_ = 0;
    count_ = static_cast<size_t>(received);
    return true;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return WaitReadable(seconds);
  pendingError_ = errno;
  return true;
}

bool Connection::WaitReadable(int seconds) { return PollFor(POLLIN, seconds); }

bool Connection::PollFor(short events, int seconds) const {
  return PollUntil(fd_, events, std::min(Clock::now() + std::chrono::seconds(std::max(seconds, 0)), deadline_)) ==
         WaitResult::kReady;
}

bool Connection::DeadlinePassed() const { return Clock::now() >= deadline_; }

bool Connection::EnsureBuffer() {
  if (buffer_) return true;
  buffer_.reset(new (std::nothrow) char[kSocketBufferSize]);
  capacity_ = buffer_ ? kSocketBufferSize : 0;
  position_ = 0;
  count_ = 0;
  return buffer_ != nullptr;
}

int64_t Connection::Refill(bool reportErrors) {
  position_ = 0;
  count_ = 0;
  if (fd_ < 0) return 0;  // bytes taken off a connection end where they end
  if (ssl_ != nullptr) return TlsRefill(reportErrors);
  // Receive first: usually the bytes are there already, and a wait costs a
  // system call of its own.
  for (;;) {
    if (SignalPending()) return -1;
    if (TakePendingError(reportErrors)) return -1;
    const ssize_t received = recv(fd_, buffer_.get(), kSocketBufferSize, 0);
    if (received >= 0) {
      count_ = static_cast<size_t>(received);
      return received;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitReadable(readTimeoutSeconds_)) return -1;
      continue;
    }
    if (reportErrors && errors_) *errors_ << "[Socket] Error on socket recv: " << std::strerror(errno) << "\n";
    return -1;
  }
}

int Connection::Gets(std::string& line, size_t size) {
  line.clear();
  // No room for a single byte: every call would give an empty line.
  if (size < 2) return -1;
  if (!EnsureBuffer()) return -1;
  const size_t limit = size - 1;
  for (;;) {
    const char* start = buffer_.get() + position_;
    const char* lineFeed = static_cast<const char*>(std::memchr(start, '\n', count_));
    size_t taken = lineFeed != nullptr ? static_cast<size_t>(lineFeed - start) + 1 : count_;
    bool complete = lineFeed != nullptr;
    bool cut = false;
    if (line.size() + taken > limit) {
      taken = limit - line.size();
      complete = true;
      cut = true;
    }
    line.append(start, taken);
    if (tap_) tap_->append(start, taken);
    position_ += taken;
    count_ -= taken;
    if (complete) {
      if (!cut) {
        line.pop_back();  // the line feed
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      return 0;
    }
    const int64_t received = Refill(true);
    if (received < 0) return -1;
    // The peer closed: a partial last line still counts, the next call ends.
    if (received == 0) return line.empty() ? -1 : 0;
  }
}

int64_t Connection::Read(char* block, size_t size) {
  const int64_t count = ReadUntapped(block, size);
  if (tap_ && count > 0) tap_->append(block, static_cast<size_t>(count));
  return count;
}

int64_t Connection::ReadUntapped(char* block, size_t size) {
  if (!EnsureBuffer()) return -1;
  size_t placed = 0;
  if (count_ > 0) {
    if (size <= count_) {
      std::memcpy(block, buffer_.get() + position_, size);
      position_ += size;
      count_ -= size;
      return static_cast<int64_t>(size);
    }
    std::memcpy(block, buffer_.get() + position_, count_);
    placed = count_;
    position_ = 0;
    count_ = 0;
  }
  // A small block is taken through the buffer: one receive serves many blocks.
  if (placed == 0 && size < kSocketBufferSize) {
    const int64_t received = Refill(false);
    if (received <= 0) return received;
    return ReadUntapped(block, size);
  }
  if (pendingError_ != 0) {
    pendingError_ = 0;
    return -1;
  }
  if (ssl_ != nullptr) return TlsReadInto(block, placed, size);
  if (fd_ < 0) return static_cast<int64_t>(placed);
  while (placed < size) {
    if (SignalPending()) return -1;
    const ssize_t received = recv(fd_, block + placed, size - placed, 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReadable(readTimeoutSeconds_)) continue;
      return -1;
    }
    if (received == 0) break;
    placed += static_cast<size_t>(received);
  }
  return static_cast<int64_t>(placed);
}

std::string_view Connection::Buffered() const {
  return buffer_ ? std::string_view(buffer_.get() + position_, count_) : std::string_view();
}

void Connection::Consume(size_t count) {
  count = std::min(count, count_);
  if (tap_) tap_->append(buffer_.get() + position_, count);
  position_ += count;
  count_ -= count;
}

int64_t Connection::FillBuffer() {
  if (count_ > 0) return static_cast<int64_t>(count_);
  if (!EnsureBuffer()) return -1;
  if (pendingError_ != 0) {
    pendingError_ = 0;
    return -1;
  }
  return Refill(false);
}

bool Connection::IdleAndOpen() const {
  if (fd_ < 0 || opening_ != Opening::kDone || count_ > 0 || pendingError_ != 0 || tlsEnded_) return false;
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  return poll(&entry, 1, 0) == 0;
}

size_t Connection::ReceiveAvailable(size_t limit) {
  if (opening_ != Opening::kDone && (!Advance() || opening_ != Opening::kDone)) return count_;
  if (fd_ < 0 || pendingError_ != 0 || !EnsureBuffer()) return count_;
  if (position_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + position_, count_);
    position_ = 0;
  }
  for (;;) {
    if (count_ == capacity_) {
      if (capacity_ >= limit) break;
      const size_t grown = std::min(limit, capacity_ * 2);
      std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
      if (!larger) break;
      std::memcpy(larger.get(), buffer_.get(), count_);
      buffer_ = std::move(larger);
      capacity_ = grown;
    }
    char* into = buffer_.get() + count_;
    const size_t room = capacity_ - count_;
    if (ssl_ != nullptr) {
      short waitFor = POLLIN;
      const int64_t received = TlsReadOnce(into, room, waitFor);
      if (received == -2) pendingError_ = errno;
      if (received <= 0) break;
      count_ += static_cast<size_t>(received);
      continue;
    }
    const ssize_t received = recv(fd_, into, room, MSG_DONTWAIT);
    if (received > 0) {
      count_ += static_cast<size_t>(received);
      continue;
    }
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) pendingError_ = errno;
    break;
  }
  return count_;
}

std::unique_ptr<Connection> Connection::TakeBuffered(size_t count) {
  count = std::min(count, count_);
  std::unique_ptr<Connection> held(new (std::nothrow) Connection(-1, readTimeoutSeconds_));
  if (!held) return nullptr;
  held->buffer_.reset(new (std::nothrow) char[std::max(count, kSocketBufferSize)]);
  if (!held->buffer_) return nullptr;
  held->capacity_ = std::max(count, kSocketBufferSize);
  std::memcpy(held->buffer_.get(), buffer_.get() + position_, count);
  held->count_ = count;
  held->peerAddress_ = peerAddress_;
  Consume(count);
  return held;
}

}  // namespace trawler
